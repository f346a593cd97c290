// An array the PlugIn owns that may be absent. Allocation is nothrow and zero-fills;
// release frees and marks the array absent, so releasing twice is harmless.
#pragma once

#include <stdint.h>
#include <stdlib.h>

template <typename T>
class OwnedArray {
public:
    OwnedArray() = default;
    ~OwnedArray() { release(); }
    // One owner only: a copy would free the same memory twice.
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;

    // Replaces the array by count zeroed elements. A count below 1, or one whose size
    // in bytes does not fit the address space, leaves the array absent and returns false,
    // as does a failed allocation.
    bool allocate(int32_t count)
    {
        release();
        if (count < 1 || static_cast<uint32_t>(count) > UINT32_MAX / sizeof(T))
            return false;
        void* memory = calloc(static_cast<size_t>(count), sizeof(T));
        if (!memory)
            return false;
        data_ = static_cast<T*>(memory);
        size_ = count;
        return true;
    }

    void release()
    {
        free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    bool present() const { return data_ != nullptr; }
    int32_t size() const { return size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    int32_t size_ = 0;
};
