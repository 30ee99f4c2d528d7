// Runs every row and prints the table. Takes Google Benchmark's options.
#include "bench/table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace bench {
namespace {

// Other work on the machine only ever slows a step down. So the two sides take turns in many short
// runs, and the fastest run of each counts.
constexpr int kRuns = 60;
// With 60 runs this makes about 0.6 s for each side of a row.
constexpr double kSecondsPerRun = 0.01;

// The rows are added by static objects in other files, whose order of construction is not fixed
// between files. A static inside a function is made on first use, so the list exists whichever
// comes first.
std::vector<Row>& AllRows() {
  static std::vector<Row> rows;
  return rows;
}

std::string Ours(const Row& row) { return row.name + "/" + row.peer_name + "/ours"; }
std::string Peer(const Row& row) { return row.name + "/" + row.peer_name + "/peer"; }

// The setup is kept by reference, so AllRows must not grow once registering has begun. It is
// called anew for every run, before the timed loop.
void Register(const std::string& name, const Setup& setup) {
  const auto measure = [&setup](benchmark::State& state) {
    const Step step = setup();
    for (auto _ : state) {
      if (step()) continue;
      state.SkipWithError("the operation failed");
      break;
    }
  };
  benchmark::RegisterBenchmark(name.c_str(), measure)->MinTime(kSecondsPerRun);
}

class Table : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), run.error_message.c_str());
        failed_ = true;
      } else if (run.run_type == Run::RT_Iteration) {
        // A name seen for the first time starts at 0, so its first run counts at once. With 500
        // steps in 0.01 s the speed is 50000. The aggregates over the repetitions are passed over.
        speeds_[name] = std::max(speeds_[name], run.iterations / run.cpu_accumulated_time);
      }
    }
  }

  void Finalize() override {
    if (failed_) return;
    std::printf("%-26s %13s %13s  %-22s %6s %7s\n", "", "ours", "peer", "", "ratio", "target");
    for (const Row& row : AllRows()) {
      // A filter among the options can leave out one side, and then there is no ratio to print.
      if (speeds_.contains(Ours(row)) && speeds_.contains(Peer(row))) Print(row);
    }
  }

  bool Failed() const { return failed_; }

 private:
  void Print(const Row& row) const {
    const double ours = speeds_.at(Ours(row));
    const double peer = speeds_.at(Peer(row));
    // A step of 16384 bytes at 50000 steps per second gives 0.016384 * 50000, printed as 819 MB/s.
    const double scale = row.bytes != 0 ? row.bytes / 1e6 : 1;
    const char* unit = row.bytes != 0 ? "MB/s" : "op/s";
    std::printf("%-26s %8.0f %s %8.0f %s  %-22s %6.3f", row.name.c_str(), ours * scale, unit,
                peer * scale, unit, row.peer_name.c_str(), ours / peer);
    if (row.target != 0) {
      std::printf(" %7.2f%s", row.target, ours / peer < row.target ? "  short" : "");
    }
    std::printf("\n");
  }

  std::map<std::string, double> speeds_;  // in steps per second of processor time
  bool failed_ = false;
};

}  // namespace

Rows::Rows(std::initializer_list<Row> rows) { AllRows().insert(AllRows().end(), rows); }

}  // namespace bench

int main(int argc, char** argv) {
  // The library gets pointers into these strings, so they have to outlive the calls below. They
  // stand before the user's options, so that a later one of the same name wins.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repeat = "--benchmark_repetitions=" + std::to_string(bench::kRuns);
  std::vector<char*> arguments = {argv[0], interleave.data(), repeat.data()};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;

  for (const bench::Row& row : bench::AllRows()) {
    bench::Register(bench::Ours(row), row.ours);
    bench::Register(bench::Peer(row), row.peer);
  }
  bench::Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  return table.Failed() ? 1 : 0;
}
