#pragma once

#include <cstdint>
#include <memory>

/**
 * A growable array of 64-bit floats with element-wise block operations.
 *
 * The soft bypass owns two of these for its dry copies and calls them on the audio thread; the
 * class itself holds no thread state, so one buffer belongs to one thread at a time.
 *
 * Every operation comes in a plain form that works on the current `size` elements and a counted
 * form whose last argument n first calls CheckBuffer(n) and then works on those n elements.
 * Sources and destinations hold at least that many elements.
 *
 * Length rule: CheckBuffer(n) with the current size keeps the contents; any other length leaves
 * exactly n elements, all 0.0. A negative length acts as 0. The storage grows (allocates) only
 * when n exceeds every length this buffer has held; a shorter or equal length reuses the storage
 * and allocates nothing, so blocks of varying length stay allocation-free after the longest one.
 * A failed allocation throws std::bad_alloc and leaves the buffer empty (size 0), usable again.
 */
class MonoBuffer
{
public:
    /** One element, 0.0. Allocates. */
    MonoBuffer();
    ~MonoBuffer() = default;

    MonoBuffer(const MonoBuffer&) = delete;
    MonoBuffer& operator=(const MonoBuffer&) = delete;

    /** Sets the length to n (elements, negative acts as 0); see the length rule above. */
    void CheckBuffer(int32_t n);
    /** The same as CheckBuffer. */
    void Resize(int32_t n);

    /** data[i] = 0 */
    void Clear();
    void Clear(int32_t n);
    /** data[i] = source[i] */
    void Set(const double* source);
    void Set(const double* source, int32_t n);
    /** data[i] = -source[i] (0 becomes -0) */
    void SetInverted(const double* source);
    void SetInverted(const double* source, int32_t n);
    /** destination[i] = data[i] */
    void Get(double* destination) const;
    void Get(double* destination, int32_t n);
    /** destination[i] = -data[i] (0 becomes -0) */
    void GetInverted(double* destination) const;
    void GetInverted(double* destination, int32_t n);
    /** data[i] = data[i] + source[i] */
    void Add(const double* source);
    void Add(const double* source, int32_t n);
    /** data[i] = data[i] - source[i] */
    void Subtract(const double* source);
    void Subtract(const double* source, int32_t n);
    /** data[i] = data[i] * source[i] */
    void Multiply(const double* source);
    void Multiply(const double* source, int32_t n);
    /** data[i] = data[i] * x */
    void Scale(double x);
    void Scale(double x, int32_t n);
    /** data[i] = data[i] + x */
    void Shift(double x);
    void Shift(double x, int32_t n);

    /** The elements; GetSize() of them are valid. */
    const double* GetData() const { return data.get(); }
    double* GetData() { return data.get(); }
    /** Number of elements, >= 0. */
    int32_t GetSize() const { return size; }

private:
    std::unique_ptr<double[]> data; // the elements; `capacity` allocated, `size` in use
    int32_t size = 0;               // elements in use
    int32_t capacity = 0;           // elements allocated, >= size
};
