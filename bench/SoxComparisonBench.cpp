// sox running the effect that matches a deliverable's first program, on the same kind of
// signal the deliverable benchmarks use (stereo noise at 48 kHz), timed per run of the
// whole command. realtime_x is seconds of audio per second of wall time, start-up and file
// reading included; effect_realtime_x takes out the time of the same command without an
// effect (the sox/read-only row), leaving the effect's own cost. sox leaves out effects
// that change nothing (a 0 dB band), so the Graphic EQ runs with the gains of "Clear"; the
// deliverable costs the same at any gains. The time effects' rows are rough matches (sox's
// chorus, echos, echo and reverb are designed their own way): they compare cost, not sound.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;

std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}
double Frequency(float p) { return std::pow(10.0f, std::log10(2394.01513671875f) * p + 1.0f); }
double Q(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }
double Gain(float p) { return p * 80.0f - 40.0f; }
std::string Shelf(const char* kind, double gain, double f, double q) {
  return std::string(kind) + " " + Num(gain) + " " + Num(f) + " " + Num(q) + "q";
}

struct Match {
  const char* deliverable;
  std::string effect;
};

std::vector<Match> Matches() {
  const float bands[] = {0.3245f, 0.4136f, 0.5026f, 0.5917f, 0.6807f, 0.7698f, 0.8588f};
  const float clear[] = {0.507f, 0.433f, 0.41f, 0.493f, 0.567f, 0.552f, 0.478f, 0.537f, 0.56f};
  auto band = [&](int b) { return Gain(0.2f + 0.6f * clear[b]); };
  std::string graphic = Shelf("bass", band(0), Frequency(0.2344f), 1.0);
  for (int b = 1; b < 8; ++b) graphic += " equalizer " + Num(Frequency(bands[b - 1])) + " 1q " + Num(band(b));
  graphic += " " + Shelf("treble", band(8), Frequency(0.9479f), 1.0);
  return {
      {"sox/read-only", ""},
      {"QuarlithHighOnly", "highpass -2 " + Num(Frequency(0.65f)) + " " + Num(Q(0.36f)) + "q"},
      {"QuarlithLowOnly", "lowpass -2 " + Num(Frequency(0.642f)) + " " + Num(Q(0.5f)) + "q"},
      {"QuarlithAdjustHighs", Shelf("treble", Gain(0.125f + 0.75f * 0.627f), Frequency(0.746f), 1.0)},
      {"QuarlithAdjustLows", Shelf("bass", Gain(0.125f + 0.75f * 0.59f), Frequency(0.306f), 1.0)},
      {"QuarlithBassBoost", Shelf("bass", Gain(0.505f + 0.495f * 0.225f), Frequency(0.205f + 0.715f * 0.3f), Q(0.475f)) +
                                " compand 0,0.00125 -53,-53,-5,-5,0,-5"},
      {"QuarlithCrisper", Shelf("treble", Gain(0.505f + 0.495f * 0.305f), Frequency(0.3f + 0.62f * 0.67f), Q(0.475f)) +
                              " compand 0.00005,0.00035 -53,-53,-5,-5,0,-5"},
      {"QuarlithGraphicEQ", graphic},
      {"QuarlithParametricEQ", "equalizer " + Num(std::pow(10.0f, 1.0f + 0.157f * std::log10(2394.015f))) + " " +
                                   Num(std::pow(0.963 * 1.4142135, 2.0)) + "o " + Num((0.642 * 80 - 40) * 0.94)},
      // The time effects at their first programs, as near as sox's own effects come: one
      // modulated voice of 20.5 ms swinging by 10 ms at 0.89 Hz; two 65 ms echoes with
      // light feedback; taps at 119 and 358 ms; a +5 dB shelf, a 48 ms slap and its 97 ms
      // return, and a small room.
      {"QuarlithChorus", "chorus 0.7 0.9 20.5 0.4 0.89 10 -s"},
      {"QuarlithEcho", "echos 0.8 0.7 65 0.25 65 0.25"},
      {"QuarlithDelay", "echo 0.8 0.7 119 0.35 358 0.35"},
      {"QuarlithSlapBack", "treble 5 3000 echo 0.8 0.7 48 0.5 97 0.2 reverb 50 50 47"},
  };
}

std::string InputFile() {
  static const std::string path = [] {
    std::string name = "/tmp/suite-sox-bench-" + std::to_string(getpid()) + ".f32";
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> samples(static_cast<size_t>(kRate * kSeconds) * 2);
    for (float& v : samples) v = u(gen);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    std::atexit([] { std::remove(("/tmp/suite-sox-bench-" + std::to_string(getpid()) + ".f32").c_str()); });
    return name;
  }();
  return path;
}

std::string Command(const std::string& effect) {
  return "sox -D -V1 -t f32 -r " + std::to_string(kRate) + " -c 2 " + InputFile() + " -n " + effect + " 2>/dev/null";
}

// Wall seconds of one run of the command; negative when sox fails.
double TimeOnce(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of a few runs without an effect.
double ReadOnlySeconds() {
  static const double seconds = [] {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, TimeOnce(Command("")));
    return best;
  }();
  return seconds;
}

void RunSox(benchmark::State& state, const std::string& effect) {
  const std::string command = Command(effect);
  double best = 1e9;
  for (auto _ : state) {
    const double seconds = TimeOnce(command);
    if (seconds < 0.0) {
      state.SkipWithError("sox failed");
      return;
    }
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["realtime_x"] = kSeconds / best;
  if (!effect.empty()) state.counters["effect_realtime_x"] = kSeconds / std::max(best - ReadOnlySeconds(), 1e-6);
}

int RegisterSox() {
  for (const Match& m : Matches()) {
    const std::string name = std::string(m.deliverable).rfind("sox/", 0) == 0 ? m.deliverable
                                                                               : "sox/" + std::string(m.deliverable);
    benchmark::RegisterBenchmark(name.c_str(), RunSox, m.effect)->UseManualTime()->Iterations(5)->Unit(
        benchmark::kMillisecond);
  }
  return 0;
}

const int registered = RegisterSox();

}  // namespace
