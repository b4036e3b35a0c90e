#pragma once

#include <array>

namespace quorvane {

// A fixed-capacity table of plain records with a separate count: records stay in table order,
// indexes are the references between tables, and a full table refuses the next record instead
// of growing or writing past its end.
template <typename T, int N>
struct FixedTable {
    static constexpr int kCapacity = N;

    std::array<T, N> items{};
    int count = 0;

    bool Full() const { return count >= N; }
    bool Valid(int index) const { return index >= 0 && index < count; }
    // Appends a record; false (and nothing written) when the table is full.
    bool Add(const T& item) {
        if (Full()) {
            return false;
        }
        items[static_cast<size_t>(count++)] = item;
        return true;
    }
    // Removes the record at index, moving the later records up; false for an invalid index.
    bool RemoveAt(int index) {
        if (!Valid(index)) {
            return false;
        }
        for (int i = index; i + 1 < count; ++i) {
            items[static_cast<size_t>(i)] = std::move(items[static_cast<size_t>(i + 1)]);
        }
        items[static_cast<size_t>(--count)] = T{};
        return true;
    }
    void Clear() {
        for (int i = 0; i < count; ++i) {
            items[static_cast<size_t>(i)] = T{};
        }
        count = 0;
    }
    T& operator[](int index) { return items[static_cast<size_t>(index)]; }
    const T& operator[](int index) const { return items[static_cast<size_t>(index)]; }
};

}  // namespace quorvane
