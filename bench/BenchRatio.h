// Shared main of the side-by-side benchmarks: the console report, then a table of time ratios for
// every benchmark named "kstd/<case>" that has a peer named "std/<case>" (below 1: kstd is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace korva_bench
{

class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
            {
                const std::string name = run.benchmark_name();
                if (m_Times.find(name) == m_Times.end())
                {
                    m_Order.push_back(name);
                }
                m_Times[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        const std::string ours = "kstd/";
        bool header = false;
        for (const std::string& name : m_Order)
        {
            if (name.compare(0, ours.size(), ours) != 0)
            {
                continue;
            }
            const std::string peer = "std/" + name.substr(ours.size());
            const auto it = m_Times.find(peer);
            if (it == m_Times.end() || it->second <= 0)
            {
                continue;
            }
            if (!header)
            {
                std::printf("\n%-60s %12s %12s %8s\n", "case", "kstd", "std", "ratio");
                header = true;
            }
            const double mine = m_Times[name];
            std::printf("%-60s %12.1f %12.1f %8.3f\n", name.substr(ours.size()).c_str(), mine, it->second,
                        mine / it->second);
        }
        if (header)
        {
            std::printf("(times per iteration in the benchmarks' units; ratio = kstd / std)\n");
        }
    }

private:
    std::map<std::string, double> m_Times;
    std::vector<std::string> m_Order;
};

inline int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace korva_bench

#define KORVA_BENCH_MAIN()                                                                                   \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        return korva_bench::RunWithRatios(argc, argv);                                                       \
    }
