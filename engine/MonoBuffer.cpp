/*
 * Holds a run of doubles whose storage is reused until a longer block arrives, and applies simple
 * arithmetic to it element by element. Once constructed, the length changes only in CheckBuffer;
 * the counted forms call it and then their plain form. A counted call therefore works on the old
 * contents only if the length stays the same, and on zeros otherwise.
 */
#include "engine/MonoBuffer.h"

#include <algorithm>

MonoBuffer::MonoBuffer() : data(std::make_unique<double[]>(1)), size(1), capacity(1) {}

void MonoBuffer::CheckBuffer(int32_t n)
{
    n = std::max<int32_t>(n, 0);
    if (n == size)
    {
        return;
    }
    if (n > capacity)
    {
        // Release first so that the old and the new storage are never held at once. A failed
        // allocation then leaves an empty buffer, which the next call grows again.
        data.reset();
        // Both counts go to 0 before the allocation, which may throw, so that they match the
        // released storage.
        size = 0;
        capacity = 0;
        // This form of make_unique zeroes the elements, so only the reuse branch needs a fill.
        data = std::make_unique<double[]>(static_cast<std::size_t>(n));
        capacity = n;
    }
    else
    {
        // After lengths 512 and 64, a request for 128 lands here: the capacity is still 512, so
        // 128 elements are cleared and nothing is allocated.
        std::fill(data.get(), data.get() + n, 0.0);
    }
    size = n;
}

void MonoBuffer::Resize(int32_t n)
{
    CheckBuffer(n);
}

void MonoBuffer::Clear()
{
    std::fill(data.get(), data.get() + size, 0.0);
}

void MonoBuffer::Clear(int32_t n)
{
    CheckBuffer(n);
    // Needed for an unchanged length, where CheckBuffer keeps the contents.
    Clear();
}

void MonoBuffer::Set(const double* source)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = source[i];
    }
}

void MonoBuffer::Set(const double* source, int32_t n)
{
    CheckBuffer(n);
    Set(source);
}

void MonoBuffer::SetInverted(const double* source)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = -source[i];
    }
}

void MonoBuffer::SetInverted(const double* source, int32_t n)
{
    CheckBuffer(n);
    SetInverted(source);
}

void MonoBuffer::Get(double* destination) const
{
    const double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        destination[i] = d[i];
    }
}

// Not const, because a new length discards the contents: with 64 elements held, asking for 32
// writes 32 zeros to the destination.
void MonoBuffer::Get(double* destination, int32_t n)
{
    CheckBuffer(n);
    Get(destination);
}

void MonoBuffer::GetInverted(double* destination) const
{
    const double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        destination[i] = -d[i];
    }
}

void MonoBuffer::GetInverted(double* destination, int32_t n)
{
    CheckBuffer(n);
    GetInverted(destination);
}

void MonoBuffer::Add(const double* source)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = d[i] + source[i];
    }
}

void MonoBuffer::Add(const double* source, int32_t n)
{
    // If the length changes here, the source is added to zeros, so earlier contents do not
    // contribute.
    CheckBuffer(n);
    Add(source);
}

void MonoBuffer::Subtract(const double* source)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = d[i] - source[i];
    }
}

void MonoBuffer::Subtract(const double* source, int32_t n)
{
    CheckBuffer(n);
    Subtract(source);
}

void MonoBuffer::Multiply(const double* source)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = d[i] * source[i];
    }
}

void MonoBuffer::Multiply(const double* source, int32_t n)
{
    CheckBuffer(n);
    Multiply(source);
}

void MonoBuffer::Scale(double x)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = d[i] * x;
    }
}

void MonoBuffer::Scale(double x, int32_t n)
{
    CheckBuffer(n);
    Scale(x);
}

void MonoBuffer::Shift(double x)
{
    double* d = data.get();
    for (int32_t i = 0; i < size; ++i)
    {
        d[i] = d[i] + x;
    }
}

void MonoBuffer::Shift(double x, int32_t n)
{
    // After a change of length every element ends up as x, since the shift starts from zeros.
    CheckBuffer(n);
    Shift(x);
}
