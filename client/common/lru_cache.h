#pragma once
// A small bounded memo: the least recently used entries go first when it holds more than its
// capacity of entries, or more than a weight limit. An entry weighs what its owner says on each
// of SCALES scales (1 on each unless told; the release reader weighs documents in values and in
// bytes), and each scale has its own limit. The newest entry stays even when it alone is over a
// limit. Not thread-safe; owners guard it with their own mutex.

#include <algorithm>
#include <array>
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <utility>

namespace lanzhou {

template <typename Key, typename Value, std::size_t SCALES = 1>
class LruCache {
public:
    using Weight = std::array<std::size_t, SCALES>;

    explicit LruCache(std::size_t capacity, Weight max_weight = filled(static_cast<std::size_t>(-1)))
        : capacity_(capacity), max_weight_(max_weight) {}

    // Returns a copy of the value and marks it most recently used.
    std::optional<Value> get(const Key& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->value;
    }

    void put(const Key& key, Value value, Weight weight = filled(1)) {
        auto found = index_.find(key);
        if (found != index_.end()) {
            subtract(found->second->weight);
            found->second->value = std::move(value);
            found->second->weight = weight;
            order_.splice(order_.begin(), order_, found->second);
        } else {
            order_.push_front(Entry{key, std::move(value), weight});
            index_.emplace(key, order_.begin());
        }
        for (std::size_t scale = 0; scale < SCALES; ++scale) weight_[scale] += weight[scale];
        while (order_.size() > capacity_ || (over_weight() && order_.size() > 1)) {
            subtract(order_.back().weight);
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }

    bool contains(const Key& key) const { return index_.count(key) != 0; }
    std::size_t size() const { return order_.size(); }
    std::size_t capacity() const { return capacity_; }
    const Weight& weight() const { return weight_; }
    void clear() {
        order_.clear();
        index_.clear();
        weight_ = filled(0);
    }

private:
    struct Entry {
        Key key;
        Value value;
        Weight weight;
    };
    static constexpr Weight filled(std::size_t each) {
        Weight weight{};
        weight.fill(each);
        return weight;
    }
    void subtract(const Weight& weight) {
        for (std::size_t scale = 0; scale < SCALES; ++scale) weight_[scale] -= weight[scale];
    }
    bool over_weight() const {
        for (std::size_t scale = 0; scale < SCALES; ++scale) {
            if (weight_[scale] > max_weight_[scale]) return true;
        }
        return false;
    }

    std::size_t capacity_;
    Weight max_weight_;
    Weight weight_ = filled(0);
    std::list<Entry> order_;  // front = most recently used
    std::map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace lanzhou
