/*
 * Turns an AnnData file into a table of genes by cells, through HDF5 calls looked up in a library
 * that is loaded at the first read. read_h5ad opens the file and has Reader take the cell names,
 * the gene names and then the matrix, whose shape must agree with the number of names. A Reader
 * method that goes wrong stores its reason and returns false, and read_h5ad makes one error
 * message of it. The process shares one set of looked-up calls, whose problem must be found empty
 * before a call goes through it. A build without HDF5 refuses such files instead.
 */
#include "read/h5ad_file.hpp"

#include <algorithm>
#include <optional>
#include <cstring>
#include <vector>

#include "read/gene_names.hpp"
#include "read/visible_text.hpp"

#ifdef VARNOLITH_HAVE_HDF5
#include <hdf5.h>

#include "engine/library_on_demand.hpp"
#endif

namespace varnolith {

using messages::plural;

// The length test leaves out a file called just ".h5ad", which is five characters long. Case
// counts: "a.H5AD" does not match.
bool h5ad_named(const std::string &path) { return path.size() > 5 && path.ends_with(".h5ad"); }

// Eight bytes are compared. The escape \x89 ends before the H, which is no hexadecimal digit, and
// the signature has no zero byte that would cut the literal short.
bool looks_like_hdf5(std::string_view bytes) { return bytes.starts_with("\x89HDF\r\n\x1a\n"); }

std::string h5ad_from_stream_error(const std::string &name) {
    return "The input " + name + " is an HDF5 file (such as AnnData's .h5ad), which cannot be read from a stream; "
           "give its path.";
}

#ifndef VARNOLITH_HAVE_HDF5

bool h5ad_supported() { return false; }

// The same signature as the reader in a build with HDF5, so callers need no #ifdef: they find the
// refusal in errors, with the table left empty.
FormatTable read_h5ad(const std::string &, const std::string &name, const std::string &) {
    FormatTable out;
    out.errors.push_back("The input " + name + " is an AnnData (.h5ad) or other HDF5 file, but this build of the "
                         "library was made without HDF5 (Debian package libhdf5-dev); write the table as text, or "
                         "build again with HDF5.");
    return out;
}

#else

bool h5ad_supported() { return true; }

namespace {

// HDF5 is loaded when an AnnData file is first read. Linked into the library
// file, it and the forty-odd libraries it needs (curl, TLS, Kerberos, LDAP)
// were loaded and relocated wherever the library was, in every R session,
// Python process and run of the tool: 7 ms of the tool's start here, in runs
// that mostly read text. The calls are typed by the headers the library is
// built with, the library is the one found then (VARNOLITH_HDF5_LIBRARY),
// and it is checked against those headers as HDF5's own macros would.
#define VARNOLITH_HDF5_CALLS(X) \
    X(H5open) X(H5check_version) X(H5Fopen) X(H5Fclose) X(H5Fget_filesize) X(H5Gopen2) X(H5Gclose) \
    X(H5Dopen2) X(H5Dclose) X(H5Dread) X(H5Dget_type) X(H5Dget_space) X(H5Aopen) X(H5Aclose) \
    X(H5Aread) X(H5Aexists) X(H5Aget_type) X(H5Aget_space) X(H5Sclose) \
    X(H5Sget_simple_extent_npoints) X(H5Sget_simple_extent_ndims) X(H5Sget_simple_extent_dims) \
    X(H5Tclose) X(H5Tget_class) X(H5Tcopy) X(H5Tset_size) X(H5Tset_cset) X(H5Tis_variable_str) \
    X(H5Tget_size) X(H5Tget_cset) X(H5Oopen) X(H5Oclose) X(H5Oexists_by_name) X(H5Lexists) \
    X(H5Iget_type) X(H5Eset_auto2) X(H5Eget_auto2) X(H5free_memory)

// One pointer for each call in the list above, named like the HDF5 function it stands for, so that
// hdf5().H5Dread(...) reads like the plain call. All are null until load_hdf5 has found them.
struct Hdf5 {
// For H5Dread this gives decltype(&::H5Dread) H5Dread = nullptr. The leading :: names the function
// declared in the header, not the member being declared, and decltype takes its type without
// needing the symbol when linking.
#define VARNOLITH_HDF5_MEMBER(name) decltype(&::name) name = nullptr;
    VARNOLITH_HDF5_CALLS(VARNOLITH_HDF5_MEMBER)
#undef VARNOLITH_HDF5_MEMBER
    // The predefined types the reader uses (H5T_NATIVE_DOUBLE, ...): the
    // library sets them when it is opened, and they stay while it is.
    hid_t nativeDouble = -1, nativeLongLong = -1, cString = -1;
    std::string problem;  // why it could not be loaded; empty when it was
};

// Fills the table in three steps that must keep their order: look up the symbols, check and open
// the library, then copy the predefined types. On failure the table comes back with problem set,
// and nothing else in it may be used.
Hdf5 load_hdf5() {
    Hdf5 h;
    LibraryOnDemand library(VARNOLITH_HDF5_LIBRARY);
#define VARNOLITH_HDF5_LOOKUP(name) library.find(h.name, #name);
    VARNOLITH_HDF5_CALLS(VARNOLITH_HDF5_LOOKUP)
#undef VARNOLITH_HDF5_LOOKUP
    const hid_t *nativeDouble = nullptr, *nativeLongLong = nullptr, *cString = nullptr;
    // HDF5's header defines H5T_NATIVE_DOUBLE and its like as macros over global variables with
    // these names. The lookup gives the address of the variable, not yet a usable type.
    library.find(nativeDouble, "H5T_NATIVE_DOUBLE_g");
    library.find(nativeLongLong, "H5T_NATIVE_LLONG_g");
    library.find(cString, "H5T_C_S1_g");
    // Works on h by reference and returns a copy of it, so that a failing step can store its
    // reason and leave load_hdf5 in one statement.
    const auto missing = [&](const std::string &what) {
        h.problem = "HDF5 (Debian package libhdf5-103-1) cannot be loaded: " + what;
        return h;
    };
    // Has to come before the first call through a pointer and before the three addresses are
    // dereferenced.
    if (!library.problem().empty()) return missing(library.problem());
    // What H5check() and H5open() do in HDF5's macros: the library must be
    // the version of the headers (HDF5 itself ends the process otherwise, as
    // it would have had the library been linked), and opened, which sets
    // the predefined types.
    if (h.H5check_version(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE) < 0 || h.H5open() < 0)
        return missing("it does not open");
    // Read only now, because H5open gives these variables their values; copied any earlier, they
    // would not hold valid type identifiers.
    h.nativeDouble = *nativeDouble;
    h.nativeLongLong = *nativeLongLong;
    h.cString = *cString;
    return h;
}
#undef VARNOLITH_HDF5_CALLS

// The static is initialised by the first call, once even if several threads arrive together. A
// failed load is kept as well: later calls return the same problem and do not try again.
const Hdf5 &hdf5() {
    static const Hdf5 loaded = load_hdf5();
    return loaded;
}

// The header's macro also calls H5check_version and H5open by name, which would tie the build to
// the library at link time.
constexpr unsigned kReadOnly = 0x0000u;  // H5F_ACC_RDONLY, without its calls

// An HDF5 identifier closed when it goes out of scope.
class Handle {
public:
    // Takes over an identifier together with the close call that fits its kind, such as H5Dclose
    // for a dataset. A negative identifier, HDF5's sign of failure, may be passed in: ok() then
    // tells, and nothing is closed.
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() {
        if (id_ >= 0) close_(id_);
    }
    // Two copies would close the same identifier twice, and by the second time HDF5 may have given
    // its number to another object.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// HDF5 prints its error stack on the standard error stream by default: the
// reader says what went wrong itself, so the stack is silenced while it reads,
// and the caller's handler put back afterwards.
class QuietErrors {
public:
    // The handler is saved before it is replaced, or the destructor would have nothing to restore.
    // The calls go through hdf5(), so an object of this class may be made only after the library
    // has loaded.
    QuietErrors() {
        hdf5().H5Eget_auto2(H5E_DEFAULT, &saved_, &data_);
        hdf5().H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietErrors() { hdf5().H5Eset_auto2(H5E_DEFAULT, saved_, data_); }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    H5E_auto2_t saved_ = nullptr;
    void *data_ = nullptr;
};

// Both questions are needed: H5Lexists finds the link, but a soft link may lead nowhere, and
// H5Oexists_by_name asks for the object behind it. HDF5 answers a failed query with a negative
// number, so comparing with > 0 counts it as absent, for instance "layers/raw" in a file without a
// layers group.
bool exists(hid_t parent, const std::string &path) {
    return hdf5().H5Lexists(parent, path.c_str(), H5P_DEFAULT) > 0 && hdf5().H5Oexists_by_name(parent, path.c_str(), H5P_DEFAULT) > 0;
}

// A string attribute (variable-length or fixed), or none.
std::optional<std::string> string_attribute(hid_t object, const char *attribute) {
    if (hdf5().H5Aexists(object, attribute) <= 0) return std::nullopt;
    Handle a(hdf5().H5Aopen(object, attribute, H5P_DEFAULT), hdf5().H5Aclose);
    if (!a.ok()) return std::nullopt;
    Handle type(hdf5().H5Aget_type(a.get()), hdf5().H5Tclose);
    if (hdf5().H5Tget_class(type.get()) != H5T_STRING) return std::nullopt;
    Handle space(hdf5().H5Aget_space(a.get()), hdf5().H5Sclose);
    // Exactly one string is wanted: the variable-length read below writes one pointer per element,
    // and there is room for one.
    if (hdf5().H5Sget_simple_extent_npoints(space.get()) != 1) return std::nullopt;
    if (hdf5().H5Tis_variable_str(type.get()) > 0) {
        // A copy is changed, since the predefined string type is shared and cannot be modified.
        Handle mem(hdf5().H5Tcopy(hdf5().cString), hdf5().H5Tclose);
        hdf5().H5Tset_size(mem.get(), H5T_VARIABLE);
        // HDF5 does not convert between character sets, so the type in memory has to take the one
        // in the file, ASCII or UTF-8, or the read fails.
        hdf5().H5Tset_cset(mem.get(), hdf5().H5Tget_cset(type.get()));
        char *s = nullptr;
        // HDF5 allocates the string and stores its address in s; a null address means that no
        // string was written, which counts as no attribute.
        if (hdf5().H5Aread(a.get(), mem.get(), &s) < 0 || !s) return std::nullopt;
        std::string out(s);
        // The memory came from HDF5's allocator and must go back through HDF5, after the text has
        // been copied.
        hdf5().H5free_memory(s);
        return out;
    }
    // A fixed-length string is read in its stored type, so the buffer needs exactly that type's
    // size in bytes.
    const std::size_t size = hdf5().H5Tget_size(type.get());
    std::string out(size, '\0');
    if (hdf5().H5Aread(a.get(), type.get(), out.data()) < 0) return std::nullopt;
    // Cuts the padding at the first zero byte: "_index" stored in 8 bytes comes out 6 long. A
    // string that fills all its bytes has no zero of its own, and c_str() supplies the one that
    // stops strlen.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Integer attribute values (the shape of a sparse matrix).
std::vector<long long> integer_attribute(hid_t object, const char *attribute) {
    // An empty result stands for every failure here, from a missing attribute to a failed read;
    // matrix() then refuses the file because the shape does not have two values.
    if (hdf5().H5Aexists(object, attribute) <= 0) return {};
    Handle a(hdf5().H5Aopen(object, attribute, H5P_DEFAULT), hdf5().H5Aclose);
    Handle type(hdf5().H5Aget_type(a.get()), hdf5().H5Tclose);
    Handle space(hdf5().H5Aget_space(a.get()), hdf5().H5Sclose);
    // If the attribute did not open, the two calls above failed as well and their handles hold
    // nothing to close, so a single test here is enough.
    if (!a.ok() || hdf5().H5Tget_class(type.get()) != H5T_INTEGER) return {};
    const hssize_t n = hdf5().H5Sget_simple_extent_npoints(space.get());
    // Bounds the allocation by a small number, whatever the file says; a matrix shape has two
    // values.
    if (n <= 0 || n > 8) return {};
    std::vector<long long> out(static_cast<std::size_t>(n));
    // HDF5 converts while reading, so a shape stored in 32 bits arrives as long long too.
    if (hdf5().H5Aread(a.get(), hdf5().nativeLongLong, out.data()) < 0) return {};
    return out;
}

// The size along each axis, slowest-varying first. A failure and a scalar both give an empty list;
// callers ask for exactly one or two axes, so both are refused there.
std::vector<hsize_t> dimensions(hid_t dataset) {
    Handle space(hdf5().H5Dget_space(dataset), hdf5().H5Sclose);
    const int rank = hdf5().H5Sget_simple_extent_ndims(space.get());
    if (rank < 0) return {};
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    hdf5().H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
    return dims;
}

// The reading of one file; `problem` the first thing that went wrong.
struct Reader {
    // Borrowed from the Handle in read_h5ad, which closes it; it must outlive this object.
    hid_t file;
    std::string name;
    std::string problem;

    // Returns false so that a method can write "return fail(...)". The first reason is kept,
    // because a later one may only follow from it.
    bool fail(std::string what) {
        if (problem.empty()) problem = std::move(what);
        return false;
    }

    // A one-dimensional string dataset (an index of obs or var).
    bool strings(const std::string &path, std::vector<std::string> &out) {
        Handle d(hdf5().H5Dopen2(file, path.c_str(), H5P_DEFAULT), hdf5().H5Dclose);
        if (!d.ok()) return fail("its dataset " + messages::quoted(path) + " cannot be opened");
        Handle type(hdf5().H5Dget_type(d.get()), hdf5().H5Tclose);
        const std::vector<hsize_t> dims = dimensions(d.get());
        if (hdf5().H5Tget_class(type.get()) != H5T_STRING || dims.size() != 1)
            return fail("its dataset " + messages::quoted(path) + " is not a list of names (strings)");
        const auto n = static_cast<std::size_t>(dims[0]);
        out.assign(n, std::string());
        // An empty list is a valid answer here, with nothing to read; read_h5ad refuses the empty
        // table later on.
        if (n == 0) return true;
        if (hdf5().H5Tis_variable_str(type.get()) > 0) {
            Handle mem(hdf5().H5Tcopy(hdf5().cString), hdf5().H5Tclose);
            hdf5().H5Tset_size(mem.get(), H5T_VARIABLE);
            hdf5().H5Tset_cset(mem.get(), hdf5().H5Tget_cset(type.get()));
            // One pointer per name, for HDF5 to fill with strings it allocates. They start as null
            // so that a name that was not written can be told apart.
            std::vector<char *> p(n, nullptr);
            if (hdf5().H5Dread(d.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data()) < 0)
                return fail("its dataset " + messages::quoted(path) + " cannot be read");
            for (std::size_t i = 0; i < n; ++i) {
                // A null pointer leaves the empty string that assign put there, which read_h5ad
                // then reports as an empty gene name if it is in var.
                if (p[i]) out[i] = p[i];
                hdf5().H5free_memory(p[i]);
            }
            return true;
        }
        // Fixed-length names lie end to end, each in size bytes: with size 4, name 2 starts at
        // byte 8.
        const std::size_t size = hdf5().H5Tget_size(type.get());
        std::vector<char> buffer(n * size + 1, '\0');
        if (hdf5().H5Dread(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0)
            return fail("its dataset " + messages::quoted(path) + " cannot be read");
        for (std::size_t i = 0; i < n; ++i) {
            const char *s = buffer.data() + i * size;
            // A name that fills its field has no zero byte after it, so the length is limited to
            // size; strlen would run on into the next name.
            out[i].assign(s, strnlen(s, size));
        }
        return true;
    }

    // The index of obs or var: the dataset its _index attribute names.
    bool index(const char *group, std::vector<std::string> &out) {
        // Looked for first, so that a missing group and one of the wrong kind get different
        // messages. The first letter tells obs from var.
        if (!exists(file, group)) return fail(std::string("it has no ") + group + " group (the names of its " +
                                              (group[0] == 'o' ? "cells" : "genes") + ")");
        Handle g(hdf5().H5Gopen2(file, group, H5P_DEFAULT), hdf5().H5Gclose);
        if (!g.ok()) return fail(std::string("its ") + group + " is not a group (anndata before 0.7 wrote such files)");
        // The attribute holds a dataset name relative to the group: "barcode" on obs leads to the
        // dataset "obs/barcode".
        const std::optional<std::string> at = string_attribute(g.get(), "_index");
        if (!at) return fail(std::string("its ") + group + " group has no _index attribute naming its index");
        return strings(std::string(group) + "/" + *at, out);
    }

    // A numeric dataset as doubles: float32 and integers are widened exactly.
    bool numbers(hid_t d, const std::string &path, std::vector<double> &out, std::size_t expected) {
        Handle type(hdf5().H5Dget_type(d), hdf5().H5Tclose);
        // The stored kind is tested before the read, so that booleans, which h5py writes as an
        // enum, and strings are refused with a message that says what they are.
        const H5T_class_t c = hdf5().H5Tget_class(type.get());
        if (c != H5T_FLOAT && c != H5T_INTEGER)
            return fail("its " + messages::quoted(path) + " holds " + (c == H5T_ENUM ? "booleans or categories" : c == H5T_STRING ? "strings" : "values of another kind") +
                        ", not numbers");
        Handle space(hdf5().H5Dget_space(d), hdf5().H5Sclose);
        // H5S_ALL reads the whole dataset whatever the size of the buffer, so the count must match
        // before the read or HDF5 would write past the end of out. Only the count is compared; for
        // a dense matrix, matrix() has checked both axes already.
        if (static_cast<std::size_t>(hdf5().H5Sget_simple_extent_npoints(space.get())) != expected)
            return fail("its " + messages::quoted(path) + " holds " + std::to_string(hdf5().H5Sget_simple_extent_npoints(space.get())) +
                        " values where " + std::to_string(expected) + " are needed");
        out.assign(expected, 0.0);
        // Asking for the native double lets HDF5 convert from whatever float or integer type and
        // byte order the file uses.
        if (expected > 0 && hdf5().H5Dread(d, hdf5().nativeDouble, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
            return fail("its " + messages::quoted(path) + " cannot be read (the file may be damaged)");
        return true;
    }

    // Reads one of the index lists of a sparse matrix, `member` of the open group; path serves the
    // messages only. The length is taken as found, and matrix() compares it with the shape.
    bool integers(hid_t group, const std::string &path, const char *member, std::vector<long long> &out) {
        Handle d(hdf5().H5Dopen2(group, member, H5P_DEFAULT), hdf5().H5Dclose);
        if (!d.ok()) return fail("its sparse " + messages::quoted(path) + " has no " + member + " dataset");
        Handle type(hdf5().H5Dget_type(d.get()), hdf5().H5Tclose);
        if (hdf5().H5Tget_class(type.get()) != H5T_INTEGER)
            return fail("the " + std::string(member) + " of its sparse " + messages::quoted(path) + " are not integers");
        const std::vector<hsize_t> dims = dimensions(d.get());
        if (dims.size() != 1) return fail("the " + std::string(member) + " of its sparse " + messages::quoted(path) + " are not a list");
        out.assign(static_cast<std::size_t>(dims[0]), 0);
        if (!out.empty() && hdf5().H5Dread(d.get(), hdf5().nativeLongLong, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
            return fail("the " + std::string(member) + " of its sparse " + messages::quoted(path) + " cannot be read");
        return true;
    }

    // The matrix at `path`, cells by genes, into `values` as genes by cells.
    bool matrix(const std::string &path, std::size_t cells, std::size_t genes, std::vector<double> &values,
                std::string &kind) {
        // A dense matrix is a dataset and a sparse one a group, so the object is first opened as
        // whatever it is, just to learn its kind. The inner block closes it again before the typed
        // open.
        H5I_type_t objectType = H5I_BADID;
        {
            Handle object(hdf5().H5Oopen(file, path.c_str(), H5P_DEFAULT), hdf5().H5Oclose);
            if (!object.ok()) return fail("its " + messages::quoted(path) + " cannot be opened");
            objectType = hdf5().H5Iget_type(object.get());
        }
        // Zeros matter for a sparse matrix, which lists only some of its places: those it leaves
        // out keep this value.
        values.assign(cells * genes, 0.0);
        if (objectType == H5I_DATASET) {
            Handle d(hdf5().H5Dopen2(file, path.c_str(), H5P_DEFAULT), hdf5().H5Dclose);
            const std::vector<hsize_t> dims = dimensions(d.get());
            // Each axis is compared, not just the product: 2 by 3 and 3 by 2 hold the same number
            // of values. A dataset that did not open has no axes and ends here too.
            if (dims.size() != 2 || dims[0] != cells || dims[1] != genes)
                return fail("its " + messages::quoted(path) + " is not a matrix of " + std::to_string(cells) + " cells by " +
                            std::to_string(genes) + " genes, as obs and var name them");
            std::vector<double> dense;
            if (!numbers(d.get(), path, dense, cells * genes)) return false;
            // Turns the matrix round, from one row per cell to one row per gene. With 3 cells and
            // 2 genes, cell 1 of gene 0 is dense[1 * 2 + 0], the third value, and goes to values[0
            // * 3 + 1], the second.
            for (std::size_t c = 0; c < cells; ++c)
                for (std::size_t g = 0; g < genes; ++g) values[g * cells + c] = dense[c * genes + g];
            kind = "dense";
            return true;
        }
        if (objectType != H5I_GROUP) return fail("its " + messages::quoted(path) + " is neither a matrix nor a sparse matrix");
        Handle g(hdf5().H5Gopen2(file, path.c_str(), H5P_DEFAULT), hdf5().H5Gclose);
        const std::optional<std::string> encoding = string_attribute(g.get(), "encoding-type");
        if (!encoding || (*encoding != "csr_matrix" && *encoding != "csc_matrix"))
            return fail("its " + messages::quoted(path) + " is a group of encoding " + (encoding ? messages::quoted(*encoding) : "none") +
                        "; only dense matrices and the sparse csr_matrix and csc_matrix are read");
        kind = *encoding;
        // A sparse matrix can end in empty rows or columns that its entries do not show, so its
        // size is taken from this attribute.
        const std::vector<long long> shape = integer_attribute(g.get(), "shape");
        if (shape.size() != 2 || shape[0] != static_cast<long long>(cells) || shape[1] != static_cast<long long>(genes))
            return fail("its sparse " + messages::quoted(path) + " has no shape of " + std::to_string(cells) + " cells by " +
                        std::to_string(genes) + " genes, as obs and var name them");
        const bool csr = *encoding == "csr_matrix";
        std::vector<long long> indptr, indices;
        if (!integers(g.get(), path, "indptr", indptr) || !integers(g.get(), path, "indices", indices)) return false;
        Handle dataset(hdf5().H5Dopen2(g.get(), "data", H5P_DEFAULT), hdf5().H5Dclose);
        if (!dataset.ok()) return fail("its sparse " + messages::quoted(path) + " has no data dataset");
        std::vector<double> data;
        // Values and indices run in parallel, entry e of one belonging to entry e of the other, so
        // the length of indices is the count required of data.
        if (!numbers(dataset.get(), path + "/data", data, indices.size())) return false;
        // The major axis is the one indptr runs along: cells for CSR, genes for CSC. The indices
        // name places on the minor axis.
        const std::size_t major = csr ? cells : genes, minor = csr ? genes : cells;
        if (indptr.size() != major + 1 || indptr.front() != 0 || indptr.back() != static_cast<long long>(indices.size()))
            return fail("the indptr of its sparse " + messages::quoted(path) + " do not fit its shape and entries");
        // One mark per place in the table. The value itself could not show a repeat, since a file
        // may list a zero explicitly.
        std::vector<char> seen(values.size(), 0);
        for (std::size_t m = 0; m < major; ++m) {
            if (indptr[m + 1] < indptr[m])
                return fail("the indptr of its sparse " + messages::quoted(path) + " decrease at " + std::to_string(m));
            for (auto e = static_cast<std::size_t>(indptr[m]); e < static_cast<std::size_t>(indptr[m + 1]); ++e) {
                // Tested while still signed: after the cast a negative index would be a huge
                // positive one.
                if (indices[e] < 0 || indices[e] >= static_cast<long long>(minor))
                    return fail("an index of its sparse " + messages::quoted(path) + " lies outside its shape");
                // CSR with 3 cells and 2 genes, indptr 0 1 1 3 and indices 1 0 1: cell 1 has no
                // entries, and cell 2 has entries 1 and 2, for genes 0 and 1. They go to places 0
                // * 3 + 2 = 2 and 1 * 3 + 2 = 5.
                const std::size_t cell = csr ? m : static_cast<std::size_t>(indices[e]);
                const std::size_t gene = csr ? static_cast<std::size_t>(indices[e]) : m;
                const std::size_t k = gene * cells + cell;
                // A repeated place is refused, as neither adding the two values nor keeping the
                // last is known to be meant.
                if (seen[k]) return fail("its sparse " + messages::quoted(path) + " lists an entry twice");
                seen[k] = 1;
                values[k] = data[e];
            }
        }
        return true;
    }
};

}  // namespace

FormatTable read_h5ad(const std::string &path, const std::string &name, const std::string &layer) {
    FormatTable out;
    // Before anything else: when loading failed, the pointers that QuietErrors and the calls below
    // use are not usable.
    if (const std::string &problem = hdf5().problem; !problem.empty()) {
        out.errors.push_back("The input " + name + " is an AnnData (.h5ad) or other HDF5 file, but " + problem + ".");
        return out;
    }
    // Declared ahead of the file handle and so destroyed after it: closing the file is silent too,
    // and the caller's handler returns last.
    const QuietErrors quiet;
    const std::string head = "The input " + name + " cannot be read as an AnnData file: ";
    Handle file(hdf5().H5Fopen(path.c_str(), kReadOnly, H5P_DEFAULT), hdf5().H5Fclose);
    if (!file.ok()) {
        out.errors.push_back(head + "it is no HDF5 file, or a damaged or cut-short one.");
        return out;
    }
    Reader r{file.get(), name, {}};
    Table &t = out.read.table;
    std::vector<std::string> cells;
    // The path of the matrix within the file, used both to read it and to name it in messages.
    const std::string matrix = layer.empty() ? std::string("X") : "layers/" + layer;
    std::string kind;
    if (!layer.empty() && !exists(file.get(), "layers/" + layer)) {
        out.errors.push_back(head + "it has no layer " + messages::quoted(layer) + ".");
        return out;
    }
    if (layer.empty() && !exists(file.get(), "X")) {
        out.errors.push_back(head + "it has no X (its matrix); name one of its layers with --layer.");
        return out;
    }
    // The order counts: the two indexes are read first because their lengths are the shape that
    // matrix() is asked for, and && stops at the first failure, whose reason is then in r.problem.
    if (r.index("obs", cells) && r.index("var", t.rowNames) &&
        r.matrix(matrix, cells.size(), t.rowNames.size(), t.values, kind)) {
        t.header.reserve(cells.size() + 1);
        // The first header cell stands over the column of gene names and stays empty, so cell c
        // has its name at header[c + 1] and nCols is one less than the header's length.
        t.header.emplace_back();
        for (auto &c : cells) t.header.push_back(std::move(c));
        t.nCols = static_cast<int>(t.header.size() - 1);
    } else {
        out.errors.push_back(head + r.problem + ".");
        return out;
    }
    if (t.nCols < 1 || t.nRows() < 1) {
        out.errors.push_back(head + "its " + messages::quoted(matrix) + " holds no values.");
        return out;
    }
    if (const auto bad = unusable_names(t.rowNames)) {
        const std::string &first = t.rowNames[bad->index];
        // The index counts from 0 and the message from 1. The count includes the name shown, so a
        // count of 3 reads "and so do 2 more".
        out.errors.push_back(head + "the gene name " + std::to_string(bad->index + 1) + " of its var index" +
                             (first.empty() ? " is empty" : ", " + messages::quoted(first) + ", holds white space") +
                             (bad->count > 1 ? ", and so do " + std::to_string(bad->count - 1) + " more" : std::string()) +
                             "; every gene needs a name without white space for the selected names and the graph file.");
        return out;
    }
    recount_facts(out.read);
    out.bytes = 0;
    // The size of the whole file, not of the matrix read from it; it stays 0 if HDF5 cannot tell.
    if (hsize_t size = 0; hdf5().H5Fget_filesize(file.get(), &size) >= 0) out.bytes = static_cast<std::size_t>(size);
    out.notes.push_back("Note: " + name + " is read as an AnnData file: its " + (kind == "dense" ? "" : kind + " ") +
                        messages::quoted(matrix) + " of " + plural(t.nCols, "cell", "cells") + " by " +
                        plural(t.nRows(), "gene", "genes") + " is read as genes by cells, var's index giving the gene "
                        "names and obs's the sample names.");
    return out;
}

#endif

}  // namespace varnolith
