/*
 * Drives a MonoBuffer with known arrays and checks its length, its contents and the arrays it
 * writes to. Calls that take a count also set the length, so the early tests cover what happens to
 * old values when the length stays, changes, drops to zero or cannot be allocated. A table then
 * runs each operation without and with a count: the plain form is held to literal results first
 * and afterwards serves as the reference for the counted form at a new length. The allocation test
 * switches a flag shared through testalloc and has to clear it again before the buffer can grow.
 */
#include "engine/MonoBuffer.h"
#include "tests/support/Allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

namespace
{

// Copying the bytes exposes the sign of zero, which == on doubles hides: 0.0 == -0.0 is true, yet
// their bit patterns differ in the top bit.
uint64_t bitsOf(double v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Compares element by element and bit for bit, so that -0 and +0 count as different.
void expectSameBits(const std::vector<double>& expected, const double* actual, const char* what)
{
    // The expected vector sets how many elements are read, so actual must hold at least that many.
    // Extra elements go unnoticed, which is why callers assert GetSize() before comparing a
    // buffer's data.
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(bitsOf(expected[i]), bitsOf(actual[i]))
            << what << " element " << i << ": expected " << expected[i] << ", got " << actual[i];
    }
}

// Returns a copy, so comparing it with a vector checks length and values together. That comparison
// treats -0 and +0 as equal.
std::vector<double> contents(const MonoBuffer& b)
{
    return std::vector<double>(b.GetData(), b.GetData() + b.GetSize());
}

} // namespace

TEST(MonoBuffer, StartsWithOneZeroElement)
{
    MonoBuffer b;
    ASSERT_EQ(1, b.GetSize());
    expectSameBits({0.0}, b.GetData(), "data");
}

TEST(MonoBuffer, SameLengthKeepsContentsAnyOtherLengthGivesZeros)
{
    const double src[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
    MonoBuffer b;
    b.Set(src, 5);
    ASSERT_EQ(5, b.GetSize());

    b.Resize(5);
    EXPECT_EQ(std::vector<double>({1, 2, 3, 4, 5}), contents(b));

    // Shorter, then back to the old length: the reused storage must not show the old values.
    b.Resize(2);
    EXPECT_EQ(std::vector<double>({0, 0}), contents(b));
    // Puts non-zero values back first, so the growth from 2 to 5 also shows that elements 0 and 1
    // are cleared, not just the added ones.
    b.Set(src, 2);
    b.CheckBuffer(5);
    EXPECT_EQ(std::vector<double>({0, 0, 0, 0, 0}), contents(b));

    // Longer than ever before.
    b.Set(src, 5);
    b.Resize(8);
    EXPECT_EQ(std::vector<double>(8, 0.0), contents(b));

    b.Set(src, 0);
    EXPECT_EQ(0, b.GetSize());
}

TEST(MonoBuffer, NegativeLengthActsAsZero)
{
    const double src[3] = {1.0, 2.0, 3.0};
    double dst[3] = {7.0, 7.0, 7.0};
    MonoBuffer b;
    b.Set(src, 3);
    b.Resize(-1);
    EXPECT_EQ(0, b.GetSize());
    b.Set(src, 3);
    // The buffer holds three values again here, so a Get that copied before applying the length
    // would overwrite the 7s in dst.
    b.Get(dst, -5);
    EXPECT_EQ(0, b.GetSize());
    EXPECT_EQ(std::vector<double>({7, 7, 7}), std::vector<double>(dst, dst + 3));
    // The most negative int32_t has no positive counterpart, so code that negated the count would
    // overflow here.
    b.Shift(1.0, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(0, b.GetSize());
}

// A block longer than any before whose storage cannot be had: the buffer is left empty, so no
// later call reaches storage it does not have, and the next growth allocates again.
TEST(MonoBuffer, FailedGrowthLeavesAnEmptyBufferThatGrowsAgain)
{
    const double src[4] = {1.0, 2.0, 3.0, 4.0};
    double dst[4] = {7.0, 7.0, 7.0, 7.0};
    MonoBuffer b;
    b.Set(src, 2);
    testalloc::refuseArrays.store(true);
    // EXPECT_THROW lets the test carry on after a failure, so the flag is still cleared below.
    // ASSERT_THROW would return at once and leave allocations refused for later tests.
    EXPECT_THROW(b.Set(src, 4), std::bad_alloc);
    testalloc::refuseArrays.store(false);
    EXPECT_EQ(0, b.GetSize());

    // With a length of 0 these three calls have nothing to read or write, so dst keeps its 7s.
    b.Set(src);
    b.Scale(2.0, 0);
    b.Get(dst);
    EXPECT_EQ(std::vector<double>({7, 7, 7, 7}), std::vector<double>(dst, dst + 4));

    b.Set(src, 2);
    EXPECT_EQ(std::vector<double>({1, 2}), contents(b));
    // Asks for the very length that was refused, so a buffer that had recorded the failed growth
    // as storage it owns would be caught here.
    b.Set(src, 4);
    EXPECT_EQ(std::vector<double>({1, 2, 3, 4}), contents(b));
}

// One operation in both call forms. The callables share one signature so a single loop can run
// them all; each lambda ignores the pointers its operation does not need.
struct OperationCase
{
    const char* name;
    std::function<void(MonoBuffer&, const double*, double*)> plain;
    std::function<void(MonoBuffer&, const double*, double*, int32_t)> counted;
    std::vector<double> data;        // expected contents after the plain form
    std::vector<double> destination; // expected destination after the plain form
};

// Contents {1.5, -2, 0, 4}, source {0.5, 3, 0, -1}, x = 2.5, destination preset to 9. Expected
// values worked out by hand; the zero column shows which operations turn 0 into -0.
TEST(MonoBuffer, OperationsInPlainAndCountedForms)
{
    const std::vector<double> start = {1.5, -2.0, 0.0, 4.0};
    // Six elements, because the counted form is also run with n = 6; the four-element runs use
    // only the first four. The closing -0.0 meets a zeroed element there: Set keeps it as -0,
    // while Add gives 0 + -0 = +0.
    const std::vector<double> source = {0.5, 3.0, 0.0, -1.0, 6.0, -0.0};
    // No operation here produces 9, so a destination still full of 9s was not written.
    const std::vector<double> unset(4, 9.0);
    const double x = 2.5;
    // Negating +0 gives -0, whereas 0 - 0 gives +0, so an inversion written as a subtraction from
    // zero would fail the bitwise check.
    const double nz = -0.0;

    const OperationCase cases[] = {
        {"Clear",
         [](MonoBuffer& b, const double*, double*) { b.Clear(); },
         [](MonoBuffer& b, const double*, double*, int32_t n) { b.Clear(n); },
         {0, 0, 0, 0},
         unset},
        {"Set",
         [](MonoBuffer& b, const double* s, double*) { b.Set(s); },
         [](MonoBuffer& b, const double* s, double*, int32_t n) { b.Set(s, n); },
         {0.5, 3, 0, -1},
         unset},
        {"SetInverted",
         [](MonoBuffer& b, const double* s, double*) { b.SetInverted(s); },
         [](MonoBuffer& b, const double* s, double*, int32_t n) { b.SetInverted(s, n); },
         {-0.5, -3, nz, 1},
         unset},
        {"Get",
         [](MonoBuffer& b, const double*, double* d) { b.Get(d); },
         [](MonoBuffer& b, const double*, double* d, int32_t n) { b.Get(d, n); },
         start,
         {1.5, -2, 0, 4}},
        {"GetInverted",
         [](MonoBuffer& b, const double*, double* d) { b.GetInverted(d); },
         [](MonoBuffer& b, const double*, double* d, int32_t n) { b.GetInverted(d, n); },
         start,
         {-1.5, 2, nz, -4}},
        {"Add",
         [](MonoBuffer& b, const double* s, double*) { b.Add(s); },
         [](MonoBuffer& b, const double* s, double*, int32_t n) { b.Add(s, n); },
         {2, 1, 0, 3},
         unset},
        {"Subtract",
         [](MonoBuffer& b, const double* s, double*) { b.Subtract(s); },
         [](MonoBuffer& b, const double* s, double*, int32_t n) { b.Subtract(s, n); },
         {1, -5, 0, 5},
         unset},
        {"Multiply",
         [](MonoBuffer& b, const double* s, double*) { b.Multiply(s); },
         [](MonoBuffer& b, const double* s, double*, int32_t n) { b.Multiply(s, n); },
         {0.75, -6, 0, -4},
         unset},
        {"Scale",
         [x](MonoBuffer& b, const double*, double*) { b.Scale(x); },
         [x](MonoBuffer& b, const double*, double*, int32_t n) { b.Scale(x, n); },
         {3.75, -5, 0, 10},
         unset},
        {"Shift",
         [x](MonoBuffer& b, const double*, double*) { b.Shift(x); },
         [x](MonoBuffer& b, const double*, double*, int32_t n) { b.Shift(x, n); },
         {4, 0.5, 2.5, 6.5},
         unset},
    };

    for (const OperationCase& c : cases)
    {
        SCOPED_TRACE(c.name);

        // Plain form on the current four elements.
        MonoBuffer plain;
        plain.Set(start.data(), 4);
        std::vector<double> dst = unset;
        c.plain(plain, source.data(), dst.data());
        // A failed ASSERT leaves the whole test, so the remaining operations are not run either.
        ASSERT_EQ(4, plain.GetSize());
        expectSameBits(c.data, plain.GetData(), "data");
        expectSameBits(c.destination, dst.data(), "destination");

        // Counted form with the current length: the same as the plain form.
        MonoBuffer same;
        same.Set(start.data(), 4);
        dst = unset;
        c.counted(same, source.data(), dst.data(), 4);
        ASSERT_EQ(4, same.GetSize());
        expectSameBits(c.data, same.GetData(), "data, counted");
        expectSameBits(c.destination, dst.data(), "destination, counted");

        // Counted form with a new length: the plain form applied to six zeros.
        MonoBuffer zeros;
        zeros.Clear(6);
        std::vector<double> zeroDst(6, 9.0);
        c.plain(zeros, source.data(), zeroDst.data());
        MonoBuffer fresh;
        fresh.Set(start.data(), 4);
        std::vector<double> freshDst(6, 9.0);
        // Going from 4 to 6 must drop the start values before the operation runs: Shift has to
        // give six times 2.5, not 1.5 + 2.5 = 4 in front.
        c.counted(fresh, source.data(), freshDst.data(), 6);
        ASSERT_EQ(6, fresh.GetSize());
        expectSameBits(contents(zeros), fresh.GetData(), "data, new length");
        // Get must write six zeros over the 9s and GetInverted six times -0; for the other
        // operations all six 9s remain.
        expectSameBits(zeroDst, freshDst.data(), "destination, new length");
    }
}
