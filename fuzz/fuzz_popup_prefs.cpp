// The popup preference file (popup_prefs.json): any content reads as preferences, and
// those write and read back unchanged.
#include "fuzz_support.h"

#include "editor/ui/editor_files.h"

using namespace vexo::editor;
using vexo::fuzz::check;

// Runs once, before the first input, so every later read and write in this target lands under the
// process's temporary folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vexo::fuzz::isolate_data_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes a path, so the input goes to disk first. It returns preferences for any
    // content and refuses nothing, so every input reaches the round trip.
    const PopupPrefs prefs =
        read_popup_prefs(vexo::fuzz::write_input("popup_prefs.json", data, size));
    const std::filesystem::path copy = vexo::fuzz::temp_dir() / "copy.json";
    check(write_popup_prefs(copy, prefs), "preferences write");
    const PopupPrefs back = read_popup_prefs(copy);
    // Compares field by field; only these four fields are checked, so a field added to PopupPrefs
    // is not covered until it is listed here.
    check(back.open_folder_after_save == prefs.open_folder_after_save &&
              back.upload_after_save == prefs.upload_after_save &&
              back.volume_pct == prefs.volume_pct && back.audio_muted == prefs.audio_muted,
          "preferences read back unchanged");
    return 0;
}
