// The pending-clip queue loader: any queue.json loads without harm, and what it gives
// saves and loads back unchanged.
#include "fuzz_support.h"

#include "queue/pending_queue.h"

using vexo::fuzz::check;
using vexo::queue::PendingClip;
using vexo::queue::PendingQueue;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vexo::fuzz::isolate_data_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PendingQueue queue;
    // Setting the file by hand makes load read the fuzz bytes.
    queue.file = vexo::fuzz::write_input("queue.json", data, size);
    const std::vector<PendingClip> clips = queue.load();
    // An empty result covers both a refused file and a queue with no clips; neither is
    // round-tripped.
    if (clips.empty())
        return 0;
    PendingQueue copy;
    // A separate file, so the round trip does not depend on the input file just read.
    copy.file = vexo::fuzz::temp_dir() / "copy.json";
    check(copy.save(clips), "the loaded queue saves");
    const std::vector<PendingClip> back = copy.load();
    check(back.size() == clips.size(), "every clip loads back");
    // Bounded by both sizes, so a reload that came back short aborts on the size check above
    // instead of indexing past its end.
    for (size_t i = 0; i < clips.size() && i < back.size(); ++i) {
        check(back[i].path == clips[i].path, "a clip's path loads back");
        check(back[i].added_at == clips[i].added_at, "a clip's time loads back");
        check(back[i].thumb == clips[i].thumb, "a clip's thumbnail path loads back");
    }
    return 0;
}
