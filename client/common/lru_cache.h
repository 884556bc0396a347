#pragma once
// A small bounded memo: the least recently used entries go first when it holds more than its
// capacity of entries, or more than its weight limit (each entry weighs what its owner says,
// 1 unless told). The newest entry stays even when it alone is over the weight limit.
// Not thread-safe; owners guard it with their own mutex.

#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <utility>

namespace lanzhou {

template <typename Key, typename Value>
class LruCache {
public:
    explicit LruCache(std::size_t capacity, std::size_t max_weight = static_cast<std::size_t>(-1))
        : capacity_(capacity), max_weight_(max_weight) {}

    // Returns a copy of the value and marks it most recently used.
    std::optional<Value> get(const Key& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->value;
    }

    void put(const Key& key, Value value, std::size_t weight = 1) {
        auto found = index_.find(key);
        if (found != index_.end()) {
            weight_ -= found->second->weight;
            found->second->value = std::move(value);
            found->second->weight = weight;
            order_.splice(order_.begin(), order_, found->second);
        } else {
            order_.push_front(Entry{key, std::move(value), weight});
            index_.emplace(key, order_.begin());
        }
        weight_ += weight;
        while (order_.size() > capacity_ || (weight_ > max_weight_ && order_.size() > 1)) {
            weight_ -= order_.back().weight;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }

    bool contains(const Key& key) const { return index_.count(key) != 0; }
    std::size_t size() const { return order_.size(); }
    std::size_t capacity() const { return capacity_; }
    std::size_t weight() const { return weight_; }
    void clear() {
        order_.clear();
        index_.clear();
        weight_ = 0;
    }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t weight;
    };
    std::size_t capacity_;
    std::size_t max_weight_;
    std::size_t weight_ = 0;
    std::list<Entry> order_;  // front = most recently used
    std::map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace lanzhou
