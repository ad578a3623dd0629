#include "config/BstrSlot.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace ovix::config {

void ClearSlot(BSTR* slot) {
    SysFreeString(*slot);
    *slot = nullptr;
}

bool StoreSlot(BSTR* slot, std::initializer_list<platform::OleStringView> pieces) {
    std::size_t total = 0;
    for (const platform::OleStringView piece : pieces) {
        if (piece.size() > UINT_MAX - total) {
            ClearSlot(slot);
            return false;
        }
        total += piece.size();
    }
    if (total == 0) {
        ClearSlot(slot);
        return true;
    }
    const unsigned int length = static_cast<unsigned int>(total);
    if (pieces.size() == 1) {
        // The text may come from the slot itself (an answer copied onto itself), and the
        // system's reallocation may move the block before it reads the text (Wine's 32-bit
        // oleaut32 does): a fresh string is filled first, and only then is the old one freed.
        BSTR copy = SysAllocStringLen(pieces.begin()->data(), length);
        ClearSlot(slot);
        *slot = copy;
        return copy != nullptr;
    }
    // Sized in place first, then written: no intermediate buffer.
    if (SysReAllocStringLen(slot, nullptr, length) == 0) {
        ClearSlot(slot);
        return false;
    }
    OLECHAR* out = *slot;
    for (const platform::OleStringView piece : pieces) {
        out = std::copy(piece.begin(), piece.end(), out);
    }
    return true;
}

bool CopySlot(BSTR* slot, BSTR source) {
    return StoreSlot(slot, {platform::OleStringView(source, SysStringLen(source))});
}

}  // namespace ovix::config
