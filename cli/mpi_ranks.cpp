/*
 * Moves bytes between the ranks of an MPI job: gathering to all, exchanging between all pairs, and
 * broadcasting from one. Sizes are exchanged first, so that each rank can lay out its result
 * before any data arrive. Data whose counts and offsets fit in an int go in one call, larger data
 * in rounds that are copied to their final place. Each of these calls is collective: every rank
 * has to make them in the same order, and the branches taken inside must agree between ranks.
 * Bytes and seconds are added up under the caller's label.
 */
#include "mpi_ranks.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>

namespace varnolith::cli {

namespace {

// MPI counts are ints: a collective whose counts or offsets would not fit
// goes in rounds of at most this many bytes from each rank.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;

// Adds the seconds from its making to its end to a kind of collective.
struct Timed {
    MpiRanks &ranks;
    const char *what;
    // Taken when the object is made, so it has to be the first statement of a collective; the
    // destructor then adds the time on whichever return is taken.
    double start = MPI_Wtime();
    ~Timed() { ranks.add_seconds(what, MPI_Wtime() - start); }
};

std::vector<std::uint64_t> sizes_of(MPI_Comm comm, std::uint64_t mine, int ranks) {
    std::vector<std::uint64_t> all(static_cast<std::size_t>(ranks));
    MPI_Allgather(&mine, 1, MPI_UINT64_T, all.data(), 1, MPI_UINT64_T, comm);
    return all;
}

// One entry more than there are sizes, the last being the total: {3, 0, 5} gives {0, 3, 3, 8}.
std::vector<std::size_t> offsets_of(const std::vector<std::uint64_t> &sizes) {
    std::vector<std::size_t> offsets(sizes.size() + 1, 0);
    std::partial_sum(sizes.begin(), sizes.end(), offsets.begin() + 1);
    return offsets;
}

// The counts and offsets of one round: the bytes from `done` on of each
// size, at most `most` of each.
bool fits(const std::vector<std::size_t> &offsets) { return offsets.back() <= static_cast<std::size_t>(INT_MAX); }

// Offsets are packed for this round alone, not positions in the whole data. Sizes {5, 2} with done
// 3 and most 4 give counts {2, 0} and offsets {0, 2}. The comparison comes before the subtraction
// because the sizes are unsigned and a finished rank would wrap round.
void round_counts(const std::vector<std::uint64_t> &sizes, std::uint64_t done, std::uint64_t most,
                  std::vector<int> &counts, std::vector<int> &offsets) {
    int total = 0;
    for (std::size_t q = 0; q < sizes.size(); ++q) {
        counts[q] = static_cast<int>(sizes[q] > done ? std::min(most, sizes[q] - done) : 0);
        offsets[q] = total;
        total += counts[q];
    }
}

}  // namespace

MpiRanks::MpiRanks(MPI_Comm comm) : comm_(comm) {
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
}

// Splits off the ranks that share memory with this one and counts them. The split is collective,
// so every rank of the communicator must call this together.
int MpiRanks::ranks_on_this_node() const {
    MPI_Comm local;
    MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
    int n = 1;
    MPI_Comm_size(local, &n);
    MPI_Comm_free(&local);
    return n;
}

RankParts MpiRanks::all_gather(std::span<const std::byte> mine, const char *what) {
    const Timed timed{*this, what};
    // Counted as if sent directly to each other rank, whatever route MPI takes.
    count(what, mine.size() * static_cast<std::uint64_t>(size_ - 1));
    const auto R = static_cast<std::size_t>(size_);
    const std::vector<std::uint64_t> sizes = sizes_of(comm_, mine.size(), size_);
    RankParts out;
    out.make(sizes);
    std::vector<int> counts(R), offsets(R);
    // Every rank holds the same sizes, so all take the same branch without asking one another. The
    // cap passed below is above INT_MAX, so no size is cut.
    if (fits(out.offsets)) {
        round_counts(sizes, 0, kPiece * 2, counts, offsets);
        MPI_Allgatherv(mine.data(), counts[static_cast<std::size_t>(rank_)], MPI_BYTE, out.data.get(), counts.data(),
                       offsets.data(), MPI_BYTE, comm_);
        return out;
    }
    const std::uint64_t most = *std::max_element(sizes.begin(), sizes.end());
    std::vector<std::byte> piece;
    // Each rank gives at most kPiece / R bytes a round, which keeps the round's total within
    // kPiece and its offsets within an int. With 4 ranks that is 2^28 bytes each. The largest size
    // sets the number of rounds, and ranks that run out take part with a count of 0.
    for (std::uint64_t done = 0; done < most; done += kPiece / R) {
        round_counts(sizes, done, kPiece / R, counts, offsets);
        piece.resize(static_cast<std::size_t>(offsets[R - 1] + counts[R - 1]));
        MPI_Allgatherv(mine.data() + std::min<std::uint64_t>(done, mine.size()), counts[static_cast<std::size_t>(rank_)],
                       MPI_BYTE, piece.data(), counts.data(), offsets.data(), MPI_BYTE, comm_);
        for (std::size_t q = 0; q < R; ++q)
            std::copy_n(piece.begin() + offsets[q], counts[q],
                        out.data.get() + out.offsets[q] + done);
    }
    return out;
}

RankParts MpiRanks::all_to_all(std::span<const std::byte> send, std::span<const std::size_t> sendCounts,
                               const char *what) {
    const Timed timed{*this, what};
    const auto R = static_cast<std::size_t>(size_);
    std::vector<std::uint64_t> sendSizes(sendCounts.begin(), sendCounts.end()), recvSizes(R);
    // What a rank keeps for itself is not counted as traffic.
    for (std::size_t q = 0; q < R; ++q)
        if (q != static_cast<std::size_t>(rank_)) count(what, sendSizes[q]);
    MPI_Alltoall(sendSizes.data(), 1, MPI_UINT64_T, recvSizes.data(), 1, MPI_UINT64_T, comm_);
    const std::vector<std::size_t> sendOffsets = offsets_of(sendSizes);
    RankParts out;
    out.make(recvSizes);
    int small = fits(sendOffsets) && fits(out.offsets);
    // A rank knows only its own sends and receives, so the ranks have to agree: one whose data do
    // not fit sends all of them into rounds. Otherwise some would wait in a call the others never
    // make.
    MPI_Allreduce(MPI_IN_PLACE, &small, 1, MPI_INT, MPI_MIN, comm_);
    std::vector<int> sc(R), sd(R), rc(R), rd(R);
    if (small) {
        for (std::size_t q = 0; q < R; ++q) {
            sc[q] = static_cast<int>(sendSizes[q]);
            sd[q] = static_cast<int>(sendOffsets[q]);
            rc[q] = static_cast<int>(recvSizes[q]);
            rd[q] = static_cast<int>(out.offsets[q]);
        }
        MPI_Alltoallv(send.data(), sc.data(), sd.data(), MPI_BYTE, out.data.get(), rc.data(), rd.data(), MPI_BYTE,
                      comm_);
        return out;
    }
    // Each round moves at most kPiece / R bytes between any two ranks.
    const std::uint64_t pair = std::max<std::uint64_t>(1, kPiece / R);
    std::uint64_t most = 0;
    for (std::size_t q = 0; q < R; ++q) most = std::max({most, sendSizes[q], recvSizes[q]});
    // Rounded up: 10 bytes at 4 a round take 3 rounds. The maximum over the ranks is then used,
    // since each must join every exchange even when it has nothing left to move.
    std::uint64_t rounds = (most + pair - 1) / pair;
    MPI_Allreduce(MPI_IN_PLACE, &rounds, 1, MPI_UINT64_T, MPI_MAX, comm_);
    std::vector<std::byte> piece, got;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const std::uint64_t done = round * pair;
        round_counts(sendSizes, done, pair, sc, sd);
        round_counts(recvSizes, done, pair, rc, rd);
        piece.resize(static_cast<std::size_t>(sd[R - 1] + sc[R - 1]));
        got.resize(static_cast<std::size_t>(rd[R - 1] + rc[R - 1]));
        // The parts for the different ranks lie apart in `send`, so this round's slice of each is
        // packed together first; after the exchange the slices are spread out again at `done`
        // within each sender's part.
        for (std::size_t q = 0; q < R; ++q)
            std::copy_n(send.begin() + static_cast<std::ptrdiff_t>(sendOffsets[q] + std::min(done, sendSizes[q])), sc[q],
                        piece.begin() + sd[q]);
        MPI_Alltoallv(piece.data(), sc.data(), sd.data(), MPI_BYTE, got.data(), rc.data(), rd.data(), MPI_BYTE, comm_);
        for (std::size_t q = 0; q < R; ++q)
            std::copy_n(got.begin() + rd[q], rc[q], out.data.get() + out.offsets[q] + done);
    }
    return out;
}

// Every rank must pass the same length, since it sets how many MPI_Bcast calls are made: 2.5 GiB
// takes three, and an empty span none. Only the root counts the bytes, so that they are not added
// once per rank.
void MpiRanks::broadcast(std::span<std::byte> bytes, int root, const char *what) {
    const Timed timed{*this, what};
    if (rank_ == root) count(what, bytes.size() * static_cast<std::uint64_t>(size_ - 1));
    for (std::uint64_t done = 0; done < bytes.size(); done += kPiece)
        MPI_Bcast(bytes.data() + done, static_cast<int>(std::min<std::uint64_t>(kPiece, bytes.size() - done)), MPI_BYTE,
                  root, comm_);
}

}  // namespace varnolith::cli
