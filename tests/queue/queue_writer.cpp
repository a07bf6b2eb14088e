// A second process for the queue tests: adds `count` clips named after `prefix` to the
// queue of $LOCALAPPDATA, one change at a time, and prints how many adds succeeded.
#include "queue/pending_queue.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string prefix = argv[1];
    const int count = std::atoi(argv[2]);
    int added = 0;
    for (int i = 0; i < count; ++i) {
        // A fresh store each time, as every caller in the plugin makes one.
        const vexo::queue::PendingQueue queue;
        if (queue.add("/clips/" + prefix + "-" + std::to_string(i) + ".mp4", ""))
            ++added;
    }
    std::printf("%d\n", added);
    return 0;
}
