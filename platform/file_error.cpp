/*
 * Gives FileError values their own std::error_category, so make_error_code turns one into a
 * std::error_code whose message says what happened.
 */
#include "platform/platform.h"

#include <string>

namespace vexo::platform {

namespace {

class FileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "vexo file"; }
    std::string message(int value) const override
    {
        switch (static_cast<FileError>(value)) {
            case FileError::only_copy_in_temp:
                return "the old file is gone and the new one could not take its name: the "
                       "temporary file holds the only copy";
        }
        // Any value that matches no case gets this text.
        return "unknown file error";
    }
};

}  // namespace

const std::error_category& file_error_category()
{
    // One static instance: error codes compare categories by address, so every code must refer to
    // this object.
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError error)
{
    return {static_cast<int>(error), file_error_category()};
}

}  // namespace vexo::platform
