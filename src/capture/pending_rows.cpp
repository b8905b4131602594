#include "capture/pending_rows.h"

#include <algorithm>
#include <cassert>

namespace lark {

std::unique_ptr<PendingRows::Block> PendingRows::next_block() {
    if (!spare_.empty()) {
        std::unique_ptr<Block> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
    }
    ++blocks_made_;
    return std::make_unique<Block>();
}

void PendingRows::reserve(std::size_t rows) {
    const std::size_t wanted = (rows + block_rows - 1) / block_rows;
    while (blocks_.size() + spare_.size() < wanted) {
        ++blocks_made_;
        spare_.push_back(std::make_unique<Block>());
    }
}

void PendingRows::append(std::span<const PacketSummary> rows) {
    while (!rows.empty()) {
        const std::size_t end = first_ + count_;  // one past the newest row, counted from blocks_.front()
        const std::size_t at = end % block_rows;
        if (at == 0 && end / block_rows == blocks_.size()) blocks_.push_back(next_block());
        const std::size_t room = block_rows - at;
        const std::size_t copied = std::min(room, rows.size());
        std::copy_n(rows.begin(), copied, blocks_[end / block_rows]->begin() + static_cast<std::ptrdiff_t>(at));
        count_ += copied;
        rows = rows.subspan(copied);
    }
    if (count_ > max_pending_rows) drop_oldest(count_ - max_pending_rows);
}

void PendingRows::drop_oldest(std::size_t rows) {
    first_ += rows;
    count_ -= rows;
    const std::size_t emptied = first_ / block_rows;
    for (std::size_t i = 0; i < emptied; ++i) spare_.push_back(std::move(blocks_[i]));
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(emptied));
    first_ %= block_rows;
}

const PacketSummary& PendingRows::front() const {
    assert(count_ > 0);
    return (*blocks_.front())[first_];
}

const PacketSummary& PendingRows::back() const {
    assert(count_ > 0);
    const std::size_t last = first_ + count_ - 1;
    return (*blocks_[last / block_rows])[last % block_rows];
}

std::vector<std::span<const PacketSummary>> PendingRows::runs() const {
    std::vector<std::span<const PacketSummary>> result;
    std::size_t left = count_;
    std::size_t start = first_;
    for (const auto& block : blocks_) {
        if (left == 0) break;
        const std::size_t length = std::min(left, block_rows - start);
        result.emplace_back(block->data() + start, length);
        left -= length;
        start = 0;
    }
    return result;
}

void PendingRows::take_into(PendingRows& taken) {
    assert(taken.empty());
    std::swap(blocks_, taken.blocks_);
    std::swap(first_, taken.first_);
    std::swap(count_, taken.count_);
    spare_.reserve(spare_.size() + taken.spare_.size());
    for (auto& block : taken.spare_) spare_.push_back(std::move(block));
    taken.spare_.clear();
}

void PendingRows::recycle(PendingRows& used) {
    spare_.reserve(spare_.size() + used.blocks_.size() + used.spare_.size());
    for (auto& block : used.blocks_) spare_.push_back(std::move(block));
    for (auto& block : used.spare_) spare_.push_back(std::move(block));
    used.blocks_.clear();
    used.spare_.clear();
    used.first_ = 0;
    used.count_ = 0;
}

void PendingRows::release() { *this = PendingRows{}; }

}  // namespace lark
