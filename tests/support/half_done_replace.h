// Windows' replace left half-done, on any system: while a HalfDoneReplace lives, every write
// through paths::write_file_atomic writes its temporary file whole, then takes the old file
// away and fails with platform::FileError::only_copy_in_temp, as ReplaceFileW can (1176).
#pragma once

namespace vexo::test {

class HalfDoneReplace {
public:
    HalfDoneReplace();
    ~HalfDoneReplace();  // the system's replace again
    HalfDoneReplace(const HalfDoneReplace&) = delete;
    HalfDoneReplace& operator=(const HalfDoneReplace&) = delete;
};

}  // namespace vexo::test
