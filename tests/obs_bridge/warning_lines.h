// The warning lines libobs's log receives while one of these lives.
#pragma once

#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vexo::test {

// For as long as it lives, this object is libobs's log handler and collects the warning lines; the
// destructor unsets the handler.
class WarningLines {
public:
    WarningLines() { base_set_log_handler(&WarningLines::keep, this); }
    ~WarningLines() { base_set_log_handler(nullptr, nullptr); }
    std::string all() const { return text_; }

private:
    static void keep(int level, const char* format, va_list args, void* self)
    {
        char line[4096];
        // Each message is formatted into 4096 bytes, so a longer one is cut short; only
        // LOG_WARNING lines are kept, each ending in a newline.
        std::vsnprintf(line, sizeof line, format, args);
        if (level == LOG_WARNING)
            static_cast<WarningLines*>(self)->text_ += std::string(line) + "\n";
    }
    std::string text_;
};

}  // namespace vexo::test
