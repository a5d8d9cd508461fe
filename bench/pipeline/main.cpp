// bench_pipeline: 10,000 punches on three simulated terminals through "QTA_TALVORA run refresh-punch" into
// factorial-sim, against a bare libcurl keep-alive loop posting the same 10,000 bodies to the same server in the
// same run. Prints punches per second of both, their ratio, and the peak resident memory of the service.
//
//   bench_pipeline [punches]

#include <curl/curl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/PunchWorld.h"

extern char** environ;

namespace qta::test {
namespace {

using Clock = std::chrono::steady_clock;

struct ChildUsage {
  double seconds = 0;
  long peakRssKiB = 0;
  int exitCode = -1;
};

// Runs the program to its end with its output discarded; the wall time and the child's own peak memory.
ChildUsage RunMeasured(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto started = Clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildUsage result;
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  result.peakRssKiB = usage.ru_maxrss;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The baseline: one libcurl handle, one kept-alive connection, the same bodies and endpoint.
double BareLoopSeconds(const std::string& url, const std::vector<std::string>& bodies) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, (std::string("x-api-key: ") + FactorialApiKey).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const auto started = Clock::now();
  for (const std::string& body : bodies) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 201))
      throw std::runtime_error("the bare loop's post was not accepted");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return seconds;
}

// Terminal n of three holds every third punch: toggles of employees 1..10, one second apart from yesterday
// 00:00:01 on, so that no two are copies of each other.
std::string TerminalState(int n, int punches) {
  Json records = Json::array();
  for (int i = n - 1; i < punches; i += 3) {
    const int second = i + 1;
    char time[32];
    std::snprintf(time, sizeof time, "%s %02d:%02d:%02d", Yesterday().c_str(), second / 3600, second / 60 % 60,
                  second % 60);
    records.push_back(Json{{"time", time}, {"id", std::to_string(1 + i % 10)}, {"name", "Worker"}, {"workcode", "0"}});
  }
  return Json{{"records", records}}.dump();
}

int Main(int punches) {
  if (punches < 1 || punches > 10000 || punches * 2 > 86400)
    throw std::invalid_argument("punches: 1 to 10000 (what factorial-sim's request log holds)");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TempDir states;
  std::vector<std::vector<std::string>> terminalArgs;
  for (int n = 1; n <= 3; ++n) {
    const std::string file = states.file("terminal" + std::to_string(n) + ".json");
    WriteFile(file, TerminalState(n, punches));
    terminalArgs.push_back({"--state", file});
  }
  PunchWorld world(3, terminalArgs);

  const ChildUsage service = RunMeasured({world.box().program(), "run", "refresh-punch"});
  if (service.exitCode != 0) throw std::runtime_error("the punch run failed");
  std::vector<std::string> bodies;
  for (const FactorialCall& call : world.Calls()) bodies.push_back(call.body);
  const std::string summary = "BBDD to Factorial - PostFitxatge -> #ok=" + std::to_string(punches) + " / #errors=0";
  if (static_cast<int>(bodies.size()) != punches || world.LogLines(summary).size() != 1)
    throw std::runtime_error("the service delivered " + std::to_string(bodies.size()) + " of " +
                             std::to_string(punches) + " punches");

  const std::string url = world.factorial().url() + ShiftsPath + "toggle_clock";
  httplib::Client(world.factorial().url()).Delete("/__sim/requests");
  const double bare = BareLoopSeconds(url, bodies);

  const double serviceRate = punches / service.seconds;
  const double bareRate = punches / bare;
  std::printf("punches                                  %d on 3 terminals\n", punches);
  std::printf("service (run refresh-punch, whole run)   %.3f s  %.0f punches/s\n", service.seconds, serviceRate);
  std::printf("bare libcurl keep-alive loop             %.3f s  %.0f punches/s\n", bare, bareRate);
  std::printf("ratio service / bare                     %.2f (aim: 0.70 or more)\n", serviceRate / bareRate);
  std::printf("service peak resident memory             %.1f MiB\n", service.peakRssKiB / 1024.0);
  curl_global_cleanup();
  return 0;
}

}  // namespace
}  // namespace qta::test

int main(int argc, char** argv) {
  try {
    return qta::test::Main(argc > 1 ? std::atoi(argv[1]) : 10000);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_pipeline: %s\n", error.what());
    return 1;
  }
}
