// Conversions between column-major arrays and row matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "test_support.hpp"
#include "varnolith.h"

namespace {

// Each row must be its own malloc block, since the rows are freed one by one before the array that
// points to them. A null row is fine, as free ignores it.
void free_rows(double **rows, int n) {
    for (int r = 0; r < n; ++r) std::free(rows[r]);
    std::free(rows);
}

TEST(Layout, ReadsColumnMajorIntoRowsAndBack) {
    // The shapes that aren't square matter most: in a 3 x 3 table, a stride of nCols in place of
    // nRows would go unnoticed.
    const struct { int nRows, nCols; } shapes[] = {{2, 3}, {1, 5}, {5, 1}, {3, 3}, {4, 7}};
    for (const auto s : shapes) {
        const int n = s.nRows * s.nCols;
        std::vector<double> src(static_cast<std::size_t>(n));
        // The values are distinct and exact in binary, so a misplaced entry shows and plain
        // equality is enough.
        for (int i = 0; i < n; ++i) src[static_cast<std::size_t>(i)] = i * 1.5 - 3;
        double **rows = read_double_matrix(s.nRows, s.nCols, src.data());
        for (int r = 0; r < s.nRows; ++r)
            for (int c = 0; c < s.nCols; ++c)
                EXPECT_EQ(rows[r][c], src[static_cast<std::size_t>(r + c * s.nRows)]);
        // One extra slot guards the end. The largest entry is 27 * 1.5 - 3 = 37.5, in the 4 x 7
        // shape, so 42 can't be mistaken for matrix data.
        std::vector<double> back(static_cast<std::size_t>(n + 1), 42.0);
        write_double_matrix(s.nRows, s.nCols, rows, back.data());
        for (int i = 0; i < n; ++i) EXPECT_EQ(back[static_cast<std::size_t>(i)], src[static_cast<std::size_t>(i)]);
        EXPECT_EQ(back[static_cast<std::size_t>(n)], 42.0) << "an entry beyond the matrix was written";
        free_rows(rows, s.nRows);
    }
}

TEST(Layout, TwoByThreeExample) {
    const double src[] = {1, 2, 3, 4, 5, 6};
    double **rows = read_double_matrix(2, 3, src);
    // Row r takes entries r, r + 2 and r + 4 of the source, so row 0 gets entries 0, 2 and 4.
    EXPECT_EQ(std::vector<double>(rows[0], rows[0] + 3), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(std::vector<double>(rows[1], rows[1] + 3), (std::vector<double>{2, 4, 6}));
    free_rows(rows, 2);
}

TEST(Layout, RoundTripKeepsEveryBit) {
    std::uint64_t payload = 0x7ff8000000001234ULL;
    double nanWithPayload;
    std::memcpy(&nanWithPayload, &payload, sizeof payload);
    const double src[] = {-0.0, nanWithPayload, INFINITY, -INFINITY, 5e-324, 1.0 / 3};
    double **rows = read_double_matrix(3, 2, src);
    double back[6];
    write_double_matrix(3, 2, rows, back);
    // Bits are compared because == would reject the NaN even if intact, and would accept 0.0 for
    // -0.0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vt::bits(back[i]), vt::bits(src[i])) << i;
    free_rows(rows, 3);
}

TEST(Layout, EmptyAndDegenerateShapes) {
    double **none = read_double_matrix(0, 4, nullptr);
    ASSERT_NE(none, nullptr);
    std::free(none);
    double **emptyRows = read_double_matrix(3, 0, nullptr);
    ASSERT_NE(emptyRows, nullptr);
    // With no columns a row pointer may be null or a block, but it must be set, since it is freed
    // here.
    free_rows(emptyRows, 3);
    // With either dimension zero, the null pointers must not be dereferenced.
    write_double_matrix(0, 3, nullptr, nullptr);
    write_double_matrix(3, 0, nullptr, nullptr);
    double *widened = Cfloat2Rdouble(0, 3, nullptr);
    ASSERT_NE(widened, nullptr);
    std::free(widened);
}

TEST(Layout, StringsAreCopiedInAndSharedOut) {
    char a[] = "alpha", b[] = "beta", c[] = "gamma", d[] = "delta";
    char *src[] = {a, b, c, d};  // 2 x 2, column-major
    char ***rows = read_char_matrix(2, 2, src);
    // Changing the source after the read shows that rows holds its own copy of the text.
    a[0] = 'X';
    EXPECT_STREQ(rows[0][0], "alpha");
    EXPECT_STREQ(rows[0][1], "gamma");
    EXPECT_STREQ(rows[1][0], "beta");
    char *out[4] = {};
    write_char_matrix(2, 2, rows, out);
    // These compare addresses, not text: out borrows the strings of rows, so they are freed once,
    // through rows.
    EXPECT_EQ(out[0], rows[0][0]);
    EXPECT_EQ(out[1], rows[1][0]);
    EXPECT_EQ(out[2], rows[0][1]);
    EXPECT_EQ(out[3], rows[1][1]);
    for (int r = 0; r < 2; ++r) {
        for (int col = 0; col < 2; ++col) std::free(rows[r][col]);
        std::free(rows[r]);
    }
    std::free(rows);
}

TEST(Layout, FloatsWidenExactly) {
    float r0[] = {0.1f, -2.5f}, r1[] = {INFINITY, NAN};
    float *rows[] = {r0, r1};
    double *out = Cfloat2Rdouble(2, 2, rows);
    // The result is column-major, so out[1] comes from r1[0] and out[2] from r0[1].
    EXPECT_EQ(out[0], static_cast<double>(0.1f));
    // The rounding of 0.1f to float survives widening, so the result differs from the double 0.1.
    EXPECT_NE(out[0], 0.1);
    EXPECT_EQ(out[1], INFINITY);
    EXPECT_EQ(out[2], -2.5);
    EXPECT_TRUE(std::isnan(out[3]));
    std::free(out);
}

}  // namespace
