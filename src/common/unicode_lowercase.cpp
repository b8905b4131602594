#include "common/unicode_lowercase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/utf8.h"

namespace lark {

std::string unicode_lowercase(std::string_view text) {
    const std::string valid = utf8_lossy(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

}  // namespace lark
