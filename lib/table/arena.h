// Texts kept for the whole run of a command that must hold a table's rows:
// copied into blocks that never move, so that views into them stay valid.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace velkor {

class text_arena {
public:
    // A copy of the text that lives as long as the arena.
    std::string_view keep(std::string_view text) {
        if (text.size() > room_) {
            const std::size_t size = std::max(text.size(), BLOCK);
            blocks_.push_back(std::make_unique<char[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        char* at = next_;
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        next_ += text.size();
        room_ -= text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t BLOCK = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
};

}  // namespace velkor
