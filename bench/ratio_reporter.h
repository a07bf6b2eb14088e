// A console reporter that also keeps each benchmark's adjusted real time, so that main
// can print ratios between benchmarks of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vexo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                real_time[run.run_name.function_name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                     !run.error_occurred)
                median_real_time[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
    }
    // Function name -> real time per iteration in the benchmark's unit.
    std::map<std::string, double> real_time;
    // With repetitions: "function/args" -> median real time in the benchmark's unit.
    std::map<std::string, double> median_real_time;
};

}  // namespace vexo::bench
