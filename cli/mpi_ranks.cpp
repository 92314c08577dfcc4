#include "mpi_ranks.hpp"

#include <algorithm>
#include <cstdint>

namespace varnolith::cli {

namespace {

// MPI counts are ints: larger messages go in rounds of at most this many
// bytes from each rank.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;

std::vector<std::uint64_t> sizes_of(MPI_Comm comm, std::uint64_t mine, int ranks) {
    std::vector<std::uint64_t> all(static_cast<std::size_t>(ranks));
    MPI_Allgather(&mine, 1, MPI_UINT64_T, all.data(), 1, MPI_UINT64_T, comm);
    return all;
}

}  // namespace

MpiRanks::MpiRanks(MPI_Comm comm) : comm_(comm) {
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
}

int MpiRanks::ranks_on_this_node() const {
    MPI_Comm local;
    MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
    int n = 1;
    MPI_Comm_size(local, &n);
    MPI_Comm_free(&local);
    return n;
}

std::vector<std::vector<std::byte>> MpiRanks::all_gather(std::span<const std::byte> mine, const char *what) {
    count(what, mine.size() * static_cast<std::uint64_t>(size_ - 1));
    const std::vector<std::uint64_t> sizes = sizes_of(comm_, mine.size(), size_);
    std::vector<std::vector<std::byte>> out(static_cast<std::size_t>(size_));
    for (int q = 0; q < size_; ++q) out[static_cast<std::size_t>(q)].resize(sizes[static_cast<std::size_t>(q)]);
    const std::uint64_t most = *std::max_element(sizes.begin(), sizes.end());
    std::vector<int> counts(static_cast<std::size_t>(size_)), offsets(static_cast<std::size_t>(size_));
    std::vector<std::byte> piece;
    for (std::uint64_t done = 0; done < most; done += kPiece) {
        int total = 0;
        for (int q = 0; q < size_; ++q) {
            const std::uint64_t s = sizes[static_cast<std::size_t>(q)];
            counts[static_cast<std::size_t>(q)] = static_cast<int>(s > done ? std::min(kPiece, s - done) : 0);
            offsets[static_cast<std::size_t>(q)] = total;
            total += counts[static_cast<std::size_t>(q)];
        }
        piece.resize(static_cast<std::size_t>(total));
        MPI_Allgatherv(mine.data() + std::min<std::uint64_t>(done, mine.size()), counts[static_cast<std::size_t>(rank_)],
                       MPI_BYTE, piece.data(), counts.data(), offsets.data(), MPI_BYTE, comm_);
        for (int q = 0; q < size_; ++q)
            std::copy_n(piece.begin() + offsets[static_cast<std::size_t>(q)], counts[static_cast<std::size_t>(q)],
                        out[static_cast<std::size_t>(q)].begin() + static_cast<std::ptrdiff_t>(done));
    }
    return out;
}

std::vector<std::vector<std::byte>> MpiRanks::all_to_all(const std::vector<std::vector<std::byte>> &parts,
                                                         const char *what) {
    const auto R = static_cast<std::size_t>(size_);
    std::vector<std::uint64_t> sendSizes(R), recvSizes(R);
    for (std::size_t q = 0; q < R; ++q) {
        sendSizes[q] = parts[q].size();
        if (q != static_cast<std::size_t>(rank_)) count(what, parts[q].size());
    }
    MPI_Alltoall(sendSizes.data(), 1, MPI_UINT64_T, recvSizes.data(), 1, MPI_UINT64_T, comm_);
    std::vector<std::vector<std::byte>> out(R);
    for (std::size_t q = 0; q < R; ++q) out[q].resize(recvSizes[q]);
    // Each round moves at most kPiece / R bytes between any two ranks.
    const std::uint64_t pair = std::max<std::uint64_t>(1, kPiece / R);
    std::uint64_t most = 0;
    for (std::size_t q = 0; q < R; ++q) most = std::max({most, sendSizes[q], recvSizes[q]});
    std::uint64_t rounds = (most + pair - 1) / pair;
    MPI_Allreduce(MPI_IN_PLACE, &rounds, 1, MPI_UINT64_T, MPI_MAX, comm_);
    std::vector<int> sc(R), sd(R), rc(R), rd(R);
    std::vector<std::byte> send, recv;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const std::uint64_t done = round * pair;
        int st = 0, rt = 0;
        for (std::size_t q = 0; q < R; ++q) {
            sc[q] = static_cast<int>(sendSizes[q] > done ? std::min(pair, sendSizes[q] - done) : 0);
            rc[q] = static_cast<int>(recvSizes[q] > done ? std::min(pair, recvSizes[q] - done) : 0);
            sd[q] = st;
            rd[q] = rt;
            st += sc[q];
            rt += rc[q];
        }
        send.resize(static_cast<std::size_t>(st));
        recv.resize(static_cast<std::size_t>(rt));
        for (std::size_t q = 0; q < R; ++q)
            std::copy_n(parts[q].begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(done, parts[q].size())),
                        sc[q], send.begin() + sd[q]);
        MPI_Alltoallv(send.data(), sc.data(), sd.data(), MPI_BYTE, recv.data(), rc.data(), rd.data(), MPI_BYTE, comm_);
        for (std::size_t q = 0; q < R; ++q)
            std::copy_n(recv.begin() + rd[q], rc[q], out[q].begin() + static_cast<std::ptrdiff_t>(done));
    }
    return out;
}

void MpiRanks::broadcast(std::vector<std::byte> &bytes, int root, const char *what) {
    std::uint64_t n = bytes.size();
    MPI_Bcast(&n, 1, MPI_UINT64_T, root, comm_);
    if (rank_ == root) count(what, n * static_cast<std::uint64_t>(size_ - 1));
    else bytes.resize(n);
    for (std::uint64_t done = 0; done < n; done += kPiece)
        MPI_Bcast(bytes.data() + done, static_cast<int>(std::min(kPiece, n - done)), MPI_BYTE, root, comm_);
}

}  // namespace varnolith::cli
