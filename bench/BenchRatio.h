// Shared main of the side-by-side benchmarks: the console report, then a table of time ratios for
// every benchmark named "kstd/<case>" that has a peer named "std/<case>" (below 1: kstd is faster).
// Times are CPU times (steadier than wall time on a shared machine). With --benchmark_repetitions
// the table holds the median of the repetitions of each side; colour codes follow --benchmark_color
// as the library's own console output does.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace korva_bench
{

// The median of the values (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
    {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Console options as --benchmark_color asks (true/yes/1, false/no/0, or auto: colour on a terminal),
// read before the library takes its flags out of argv; the last occurrence wins.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv)
{
    bool color = isatty(STDOUT_FILENO) != 0;
    const char* flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
        {
            const std::string value = argv[i] + std::strlen(flag);
            if (value == "true" || value == "yes" || value == "1")
            {
                color = true;
            }
            else if (value == "false" || value == "no" || value == "0")
            {
                color = false;
            }
            else
            {
                color = isatty(STDOUT_FILENO) != 0;
            }
        }
    }
    return color ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular;
}

// The console report, and per benchmark (in the order first run) the values of its repetitions:
// CPU time per iteration unless a program reads another value from the run.
class CRunCollector : public benchmark::ConsoleReporter
{
public:
    explicit CRunCollector(OutputOptions options) : benchmark::ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
            {
                continue;
            }
            const std::string name = run.run_name.str();
            if (m_Times.find(name) == m_Times.end())
            {
                m_Order.push_back(name);
            }
            m_Times[name].push_back(Value(run));
        }
    }

protected:
    virtual double Value(const Run& run) const { return run.GetAdjustedCPUTime(); }

    std::map<std::string, std::vector<double>> m_Times;
    std::vector<std::string> m_Order;
};

class CRatioReporter : public CRunCollector
{
public:
    explicit CRatioReporter(OutputOptions options) : CRunCollector(options) {}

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
            const auto it = m_Times.find("std/" + name.substr(ours.size()));
            const double theirs = it == m_Times.end() ? 0 : Median(it->second);
            if (theirs <= 0)
            {
                continue;
            }
            if (!header)
            {
                std::printf("\n%-60s %12s %12s %8s %5s\n", "case", "kstd", "std", "ratio", "runs");
                header = true;
            }
            const double mine = Median(m_Times[name]);
            std::printf("%-60s %12.1f %12.1f %8.3f %5zu\n", name.substr(ours.size()).c_str(), mine, theirs,
                        mine / theirs, m_Times[name].size());
        }
        if (header)
        {
            std::printf("(median CPU time per iteration of the runs, in the benchmarks' units; ratio = kstd "
                        "/ std)\n");
        }
    }
};

inline int RunWithRatios(int argc, char** argv)
{
    const benchmark::ConsoleReporter::OutputOptions options = ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    CRatioReporter reporter(options);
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
