// Every audio deliverable against its nearest sox chain (Swirl and Phaser also against one
// that does their work: Swirl's two filters and two companders, Phaser's phasing and its
// compander), on the same 60 s of stereo white noise at 48 kHz, in the same run, on one core (the program pins itself, and sox inherits
// the pinning). Both sides pay for reading and writing the audio:
// - ours: this program as the host, reading the raw file in blocks of 512 frames, handing
//   them to the plug-in through processReplacing and writing the result to /dev/null; the
//   same pass through a null plug-in (a copy) measures the host's own cost;
// - sox: the effect chain reading the same file and writing to /dev/null; sox without an
//   effect measures its own reading and writing.
// Times are CPU seconds (this thread for ours, the child's rusage for sox), the best of a
// few passes, ours and sox's taking turns so that both meet the same load on the machine. Counters: realtime_x = seconds of audio per CPU second of the effect alone
// (host cost taken out), sox_realtime_x the same for sox, cpu_ratio = ours / sox (below 1:
// we are cheaper), host_io_s and sox_io_s the costs taken out.
//
// sox leaves out effects that change nothing (a 0 dB band), so the Graphic EQ runs with the
// gains of "Clear", its program 1; our chain costs the same at any gains.
//
// Two more counters per deliverable: denormal_x, the CPU per second of audio of a loud
// burst followed by 10 s of silence (six times over, so the pass is long enough to time)
// against that of the steady noise (near 1: a decaying tail costs no more than signal; far
// above: denormals), and probe_io_s, the host's cost of that input taken out. SetParameter/<deliverable> times one parameter change on the
// heaviest chains: the host's setParameter, which runs the chain's Update.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;
constexpr double kBurstSeconds = 0.5;
constexpr double kSilenceSeconds = 10.0;
constexpr int kProbeCycles = 6;
constexpr int kBlock = 512;
constexpr int kPasses = 4;

std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}
// The design laws of the blocks, to tune sox where our programs sit.
double Frequency(float p) { return std::pow(10.0f, std::log10(2394.01513671875f) * p + 1.0f); }
double Q(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }
double Gain(float p) { return p * 80.0f - 40.0f; }
std::string Shelf(const char* kind, double gain, double f, double q) {
  return std::string(kind) + " " + Num(gain) + " " + Num(f) + " " + Num(q) + "q";
}

// The tone remover's comb from its four block values (frequency, width, cut, harmonics):
// peaking sections at the tone and its harmonics below half the rate, bandwidth in octaves,
// each harmonic's gain 0.94 times the one before.
std::string ToneComb(float frequency, float width, float cut, float harmonics) {
  const double base = Frequency(frequency), octaves = std::pow(width * 1.4142135, 2.0);
  double gain = cut * 80.0f - 40.0f;
  std::string comb;
  for (int k = 1; k <= static_cast<int>(harmonics * 19.0f + 1.0f) && k * base < kRate / 2.0; ++k) {
    gain *= 0.94;
    comb += (k > 1 ? " equalizer " : "equalizer ") + Num(k * base) + " " + Num(octaves) + "o " + Num(gain);
  }
  return comb;
}

// A compand with the compander's laws: attack p5 · 10 ms, release p6 · 100 ms, compression
// above p2 · 100 − 100 dB with slope 1 − p1, expansion below p4 · 100 − 100 dB by the factor
// 1 / (1 − 0.999 · p3), pre and post gain p · 48 − 24 dB. A law at rest leaves out its knee.
std::string Compand(float pre, float compress, float threshold, float expand, float expandThreshold, float attack,
                    float release, float post) {
  const double tc = threshold * 100.0f - 100.0f, te = expandThreshold * 100.0f - 100.0f;
  const double factor = 1.0 / (1.0 - expand * 0.999);
  std::string points = "-90," + Num(te + (-90.0 - te) * factor);
  if (expand > 0.0f) points += "," + Num(te) + "," + Num(te);
  if (compress > 0.0f) points += "," + Num(tc) + "," + Num(tc);
  points += ",0," + Num(compress * tc);
  return "compand " + Num(attack * 0.01) + "," + Num(release * 0.1) + " " + points + " " +
         Num((pre * 48.0f - 24.0f) + (post * 48.0f - 24.0f));
}
// A driven block parameter: a + (b − a) · the user value.
float Drive(float a, float b, float value) { return a + (b - a) * value; }
// The ring modulator's carrier and the chorus's sweep rate.
double Carrier(float p) { return std::pow(10.0f, 1.0f + p * std::log10(kRate / 20.01f)); }
double ChorusRate(float p) { return std::pow(10.0f, 3.0f * p) / 100.0f; }
std::string Db(double gain) { return Num(20.0 * std::log10(gain)); }

std::string TempPath(const char* what) { return "/tmp/suite-sox-bench-" + std::to_string(getpid()) + what; }

void WriteRaw(const std::string& name, const std::vector<float>& samples) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

void RemoveScratchFiles() {
  for (const char* what : {".f32", ".probe.f32", ".prof"}) std::remove(TempPath(what).c_str());
}

// The input, written once as raw interleaved floats.
const std::string& InputFile() {
  static const std::string path = [] {
    const std::string name = TempPath(".f32");
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> samples(static_cast<size_t>(kRate * kSeconds) * 2);
    for (float& v : samples) v = u(gen);
    WriteRaw(name, samples);
    std::atexit(RemoveScratchFiles);
    return name;
  }();
  return path;
}

// The denormal probe: a burst of noise near full scale, then silence, a few times over.
const std::string& ProbeFile() {
  static const std::string path = [] {
    const std::string name = TempPath(".probe.f32");
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> u(-0.95f, 0.95f);
    const size_t cycle = static_cast<size_t>(kRate * (kBurstSeconds + kSilenceSeconds)) * 2;
    std::vector<float> samples(cycle * kProbeCycles, 0.0f);
    for (int c = 0; c < kProbeCycles; ++c)
      for (size_t i = 0; i < static_cast<size_t>(kRate * kBurstSeconds) * 2; ++i) samples[c * cycle + i] = u(gen);
    WriteRaw(name, samples);
    InputFile();  // registers the clean-up
    return name;
  }();
  return path;
}

std::string SoxInput() { return "sox -D -V1 -t f32 -r " + std::to_string(kRate) + " -c 2 " + InputFile(); }

// sox's noise profile of the input, for the noise reduction of the Radio's chain.
const std::string& NoiseProfile() {
  static const std::string path = [] {
    const std::string name = TempPath(".prof");
    const std::string command = SoxInput() + " -n trim 0 1 noiseprof " + name + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sox noiseprof failed\n");
    return name;
  }();
  return path;
}

constexpr const char* kProfile = "{profile}";  // stands for NoiseProfile() until a pass runs

struct Pairing {
  std::string deliverable;
  int program;
  std::string sox;      // the effect chain, empty for sox's own reading and writing
  std::string variant = {};  // names a second pairing of the same deliverable
};

std::vector<Pairing> Pairings() {
  const float bands[] = {0.3245f, 0.4136f, 0.5026f, 0.5917f, 0.6807f, 0.7698f, 0.8588f};
  const float clear[] = {0.507f, 0.433f, 0.41f, 0.493f, 0.567f, 0.552f, 0.478f, 0.537f, 0.56f};
  auto band = [&](int b) { return Gain(0.2f + 0.6f * clear[b]); };
  std::string graphic = Shelf("bass", band(0), Frequency(0.2344f), 1.0);
  for (int b = 1; b < 8; ++b) graphic += " equalizer " + Num(Frequency(bands[b - 1])) + " 1q " + Num(band(b));
  graphic += " " + Shelf("treble", band(8), Frequency(0.9479f), 1.0);
  // The Radio's voice: noise reduction at 0.409, hard compression, low pass at "Speaker Size" 0.522.
  const double radioCorner = Frequency(0.737f + (0.701f - 0.737f) * 0.522f);
  const std::string radio = "noisered " + std::string(kProfile) + " 0.409 compand 0.0002,0.0004 -53,-53,-5,-5,0,-5 sinc 100-" +
                            Num(radioCorner);
  const std::string profile = "noisered " + std::string(kProfile) + " ";

  // Reverb at "Subtle Ambience" (Room Size 0.366, Strength 0.418): two early echoes with
  // light negative feedback, then the room (reverberance from Room Size, wet from Strength).
  const float room = 0.366f, strength = 0.418f;
  const float earlyMix = Drive(0.073f, 0.401f, strength);
  const std::string reverb = "echos 0.8 0.9 " + Num(1000.0f * Drive(0.007f, 0.226f, room)) + " " + Num(earlyMix) + " " +
                             Num(1000.0f * Drive(0.007f, 0.299f, room)) + " " + Num(earlyMix) + " reverb " +
                             Num(100.0f * room) + " 50 100 100 0 " + Db(strength);
  // Wind at "Gale" (Intensity 0.85, Echo 0.67): the swept low pass at its centre, the 115 and
  // 255 ms echoes.
  const float windMix = Drive(0.17f, 0.365f, 0.67f);
  const std::string wind = "lowpass -2 " + Num(Frequency(Drive(0.615f, 0.545f, 0.85f))) + " " +
                           Num(Q(Drive(0.51f, 0.845f, 0.85f))) + "q echo 0.8 0.9 115 " + Num(windMix) + " 255 " +
                           Num(windMix);
  // Audio Polish at "Remove Noise" (0.896, 0.642, 0.5, 0.388): noise reduction, the levelling
  // compander, the high shelf, the compressor and the room.
  const float nr = 0.896f, squeeze = 0.642f, bright = 0.5f, presence = 0.388f;
  const std::string polish =
      profile + Num(Drive(0.0f, 0.569f, nr)) + " " +
      Compand(Drive(0.5f, 0.438f, nr), 0.942f, 0.971f, Drive(0.0f, 0.27f, nr), 0.664f, 0.02f, 0.04f,
              Drive(0.5f, 0.657f, nr)) +
      " " + Shelf("treble", Gain(Drive(0.425f, 0.8f, bright)), Frequency(Drive(0.825f, 0.708f, bright)), Q(0.5f)) +
      " " + Compand(0.5f, Drive(0.0f, 0.905f, squeeze), Drive(0.891f, 0.774f, squeeze), 0.0f, 0.4f, 0.02f, 0.04f, 0.5f) +
      " reverb " + Num(100.0f * Drive(0.19f, 0.416f, presence)) + " " + Num(100.0f * Drive(0.591f, 0.978f, presence)) +
      " 100 " + Num(100.0f * Drive(0.306f, 1.0f, presence)) + " 0 " + Db(Drive(0.254f, 1.0f, presence));
  // Cleaner at "Remove Noise": full noise reduction, the levelling compander, the hum cut at
  // its lowest frequency.
  const std::string cleaner = profile + Num(0.569f) + " " +
                              Compand(0.438f, 0.942f, 0.971f, 0.27f, 0.664f, 0.02f, 0.04f, 0.708f) + " " +
                              ToneComb(0.1932f, 0.102f, 0.575f, 0.0f);
  // Sharpener at "Enhance Highs" (Range 0.746, Compression 0.649, Noise Reduction 0.537):
  // the noise-reduced low band and the compressed high band, in series.
  const float crossover = Frequency(Drive(0.515f, 0.888f, 0.746f)), sharpen = 0.649f;
  const std::string sharpener = profile + Num(0.537f * 0.672f) + " lowpass -2 " + Num(crossover) + " " + Num(Q(0.577f)) +
                                "q highpass -2 " + Num(crossover) + " " + Num(Q(0.577f)) + "q " +
                                Compand(0.5f, Drive(0.0f, 0.788f, sharpen), Drive(1.0f, 0.672f, sharpen), 0.0f, 0.4f,
                                        0.02f, 0.04f, Drive(0.504f, 0.277f, sharpen));
  // Flange at "Flange" (Rate 0.225, Range 0.5, Intensity 0.48): a 2 ms voice swept by 5 ms,
  // its feedback, its mix (sox's slowest sweep is 0.1 Hz).
  const std::string flange = "flanger 2 5 " + Num(100.0f * (Drive(0.505f, 0.965f, 0.48f) - 0.5f) * 1.99f) +
                             " 77.5 " + Num(std::max(0.1, ChorusRate(0.225f))) + " sine 46 lin";
  // Phaser at "Jet" (Rate 0.112, Intensity 0.985): sox's phaser at its slowest sweep and its
  // strongest stable decay; beside it the same with the compander that follows our stages.
  const std::string phaser = "phaser 0.8 0.74 3 0.5 " +
                             Num(std::max(0.1, std::pow(10.0, 3.0 * 0.569 * 0.112) / 50.0)) + " -s";
  const std::string phaserSquashed = phaser + " " + Compand(0.5f, 0.956f, 0.942f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f);
  // Swirl at "Swirl" (Tone 0.507, Resonance 0.269) as the work it does: its low pass and high
  // pass at their centres (sox's stand still, ours wander), each band's hard compressor
  // (sox runs the parallel bands in series).
  const float swirlCentre = Frequency(Drive(0.314f, 0.8446f, 0.507f)), swirlQ = Q(0.269f);
  const std::string swirl = "lowpass -2 " + Num(swirlCentre) + " " + Num(swirlQ) + "q highpass -2 " +
                            Num(swirlCentre) + " " + Num(swirlQ) + "q " +
                            Compand(0.504f, 0.978f, 0.942f, 0.0f, 0.4f, 0.02f, 0.04f, 0.445f) + " " +
                            Compand(0.5f, 0.978f, 0.942f, 0.0f, 0.4f, 0.02f, 0.04f, 0.438f);
  // Tin Haze at "Dark Menace" (Tone 0.022, Warp 0.209, Drone 0.888): the tone comb, two
  // chorus voices, the compressor.
  const float tone = 0.022f, warp = 0.209f, drone = 0.888f;
  const std::string hazeVoice = " 45.5 0.4 " + Num(ChorusRate(Drive(0.606f, 0.38f, warp))) + " 9.25 -s";
  const std::string tinHaze = ToneComb(Drive(0.1604f, 0.858f, tone), Drive(0.182f, 0.036f, warp),
                                       Drive(0.5001f, 1.0f, drone), Drive(0.38f, 0.847f, warp)) +
                              " chorus 0.7 0.9" + hazeVoice + hazeVoice + " " +
                              Compand(0.5f, Drive(0.898f, 1.0f, drone), 0.832f, 0.0f, 0.4f,
                                      Drive(0.058f, 0.007f, drone), 0.124f, 0.5f);
  // Fizzwarble at "Tremolo" (Frabble Factor 1, Pain 0.873): the 10 Hz carrier, the tone comb,
  // two chorus voices.
  const float pain = 0.873f;
  const float wobble = Drive(0.131f, 1.0f, pain);
  const std::string fizzVoice = " 45.5 0.4 " + Num(ChorusRate(0.48f)) + " 9.25 -s";
  const std::string fizzwarble = "tremolo " + Num(Carrier(0.0f)) + " " + Num(100.0f * wobble * wobble) + " " +
                                 ToneComb(0.737f, 0.095f, Drive(0.504f, 0.876f, pain), 0.876f) + " chorus 0.7 0.9" +
                                 fizzVoice + fizzVoice;
  // Under Water at "Deep Under" (Strength 1, Bubbles 0.485): the expander, two carriers at
  // full depth, the low pass, the compressor.
  const std::string underWater = Compand(0.5f, 0.0f, 0.8f, 0.511f, 0.905f, 0.02f, 0.04f, 0.5f) + " tremolo " +
                                 Num(Carrier(0.015f)) + " 100 tremolo " + Num(Carrier(0.058f)) + " 100 lowpass -2 " +
                                 Num(Frequency(0.438f)) + " " + Num(Q(Drive(0.46f, 0.832f, 0.485f))) + "q " +
                                 Compand(0.5f, 0.985f, 0.964f, 0.0f, 0.4f, 0.02f, 0.04f, 0.467f);
  return {
      {"QuarlithHighOnly", 0, "highpass -2 " + Num(Frequency(0.65f)) + " " + Num(Q(0.36f)) + "q"},
      {"QuarlithLowOnly", 0, "lowpass -2 " + Num(Frequency(0.642f)) + " " + Num(Q(0.5f)) + "q"},
      {"QuarlithAdjustHighs", 0, Shelf("treble", Gain(0.125f + 0.75f * 0.627f), Frequency(0.746f), 1.0)},
      {"QuarlithAdjustLows", 0, Shelf("bass", Gain(0.125f + 0.75f * 0.59f), Frequency(0.306f), 1.0)},
      {"QuarlithBassBoost", 0,
       Shelf("bass", Gain(0.505f + 0.495f * 0.225f), Frequency(0.205f + 0.715f * 0.3f), Q(0.475f)) +
           " compand 0,0.00125 -53,-53,-5,-5,0,-5"},
      {"QuarlithCrisper", 0,
       Shelf("treble", Gain(0.505f + 0.495f * 0.305f), Frequency(0.3f + 0.62f * 0.67f), Q(0.475f)) +
           " compand 0.00005,0.00035 -53,-53,-5,-5,0,-5"},
      {"QuarlithGraphicEQ", 1, graphic},
      {"QuarlithParametricEQ", 0,
       "equalizer " + Num(std::pow(10.0f, 1.0f + 0.157f * std::log10(2394.015f))) + " " +
           Num(std::pow(0.963 * 1.4142135, 2.0)) + "o " + Num((0.642 * 80 - 40) * 0.94)},
      {"QuarlithRadio", 0, radio},
      // The time effects at their first programs, as near as sox's own effects come (they
      // compare cost, not sound): one modulated voice of 20.5 ms swinging by 10 ms at
      // 0.89 Hz; two 65 ms echoes with light feedback; taps at 119 and 358 ms; a +5 dB
      // shelf, a 48 ms slap and its 97 ms return, and a small room.
      {"QuarlithChorus", 0, "chorus 0.7 0.9 20.5 0.4 0.89 10 -s"},
      {"QuarlithEcho", 0, "echos 0.8 0.7 65 0.25 65 0.25"},
      {"QuarlithDelay", 0, "echo 0.8 0.7 119 0.35 358 0.35"},
      {"QuarlithSlapBack", 0, "treble 5 3000 echo 0.8 0.7 48 0.5 97 0.2 reverb 50 50 47"},
      // The swept filters against sox's modulated effects, again for cost: one swept
      // filter per channel (Filter Sweep, Wah) against a phaser, Swirl's bank of swept
      // filters against a flanger.
      {"QuarlithFilterSweep", 0, "phaser 0.8 0.74 3 0.4 0.5 -s"},
      {"QuarlithWah", 0, "phaser 0.8 0.74 3 0.4 0.5 -s"},
      {"QuarlithSwirl", 0, "flanger 0 2 0 71 0.5 sine 25 lin"},
      {"QuarlithSwirl", 0, swirl, "FiltersAndCompanders"},
      // The dynamics, tone and character effects at their first programs, against sox's
      // nearest effects (sox runs the parallel bands of ours in series): the Compactor's
      // 2.7:1 above -18 dB; the Tone Compressor's band at 243 Hz; the Dual Expander's two
      // bands split near 270 Hz; the Tone Expander's band at 7 kHz; the Hum Remover's twelve
      // 60 Hz notches; the Insectoid's buzz as an overdrive; the Monofier's centre mix; the
      // Stereoizer's splits at 781 and 1058 Hz and its 19 and 20 ms delays.
      {"QuarlithCompactor", 0, "compand 0.0005,0.045 -70,-70,-18,-18,0,-11.4"},
      {"QuarlithToneCompressor", 0,
       "bandreject " + Num(Frequency(0.41f)) + " " + Num(Q(0.0f)) + "q bandpass " + Num(Frequency(0.41f)) + " " +
           Num(Q(0.0f)) + "q compand 0.0002,0.004 -70,-70,-24,-24,0,-24"},
      {"QuarlithDualExpander", 0,
       "mcompand \"0.0003,0.0051 -60,-74,-14,-14,0,0\" " + Num(Frequency(0.058f + 0.942f * 0.388f)) +
           " \"0.0003,0.0058 -60,-60,0,0\""},
      {"QuarlithToneExpander", 0,
       "bandreject " + Num(Frequency(0.843f)) + " " + Num(Q(1.0f - 0.903f)) + "q bandpass " +
           Num(Frequency(0.843f)) + " " + Num(Q(1.0f - 0.903f)) + "q compand 0.00066,0.197 -60,-120,-19,-19,0,0"},
      {"QuarlithHumRemover", 0,
       ToneComb(0.1781f + 0.0808f * 0.6438f, 0.022f + 0.241f * 0.851f, 0.5f - 0.5f * 0.851f, 0.796f * 0.761f)},
      {"QuarlithInsectoid", 0, "overdrive 20 20"},
      {"QuarlithMonoizer", 0, "remix 1v0.7071,2v0.7071 1v0.7071,2v0.7071"},
      {"QuarlithStereoizer", 0,
       "highpass -2 " + Num(Frequency(0.56f)) + " " + Num(Q(0.526f)) + "q lowpass -2 " + Num(Frequency(0.599f)) + " " +
           Num(Q(0.526f)) + "q delay 0.019 0.020"},
      // The first-generation dynamics, tone and character effects at their first programs.
      // The expanders as sox's compand with the same thresholds and slopes (Sound Expander
      // 1:1.81 below -1.5 dB with 6.8 dB make-up; Background Fader 1:1.50 below -19.7 dB),
      // Auto Mute as a compand gate at -26 dB; the Resonator's 20 peaking sections; the
      // Phone's band-pass, gain and compander; the Distortion's 12.9 dB of drive.
      {"QuarlithSoundExpander", 0, "compand 0.0003,0.19 -90,-161.4,-1.5,-1.5,0,0 6.8"},
      {"QuarlithBackgroundFader", 0, "compand 0.0003,0.235 -90,-125.2,-19.7,-19.7,0,0 0.2"},
      {"QuarlithAutoMute", 0, "compand 0.0099,0.46 -90,-90,-26.1,-90,-26,-26,0,0"},
      {"QuarlithResonator", 0, ToneComb(0.381f, 0.029f + 0.183f * 1.0f, 0.489f + 0.511f * 0.746f, 1.0f)},
      {"QuarlithNoiseReduction", 0, "noisered " + std::string(kProfile) + " 0.418"},
      {"QuarlithPhone", 0,
       "bandpass " + Num(Frequency(0.78f - 0.145f * 0.395f)) + " " + Num(Q(0.81f - 0.21f * 0.395f)) +
           "q gain " + Num((0.665f - 0.145f * 0.395f) * 40.0f - 20.0f) +
           " compand 0.0002,0.04 -90,-107.7,-80.5,-80.5,-19,-19,0,-17.3 14.1"},
      {"QuarlithDistortion", 0, "overdrive 12.9 0"},
      // Dual Compressor at "Compress Highs": the high band compressed about 22:1 above
      // -32 dB, the low band at 1:1, split at its Frequency 0.537.
      {"QuarlithDualCompressor", 0,
       "mcompand \"0.0002,0.004 -32,-32,0,-30.6 -6\" " + Num(Frequency(0.537f)) + " \"0.0002,0.004 -90,-90,0,0 0\""},
      // Tone Eliminator at "Remove 60 Hz": a cut at the tone and its first two harmonics.
      {"QuarlithToneEliminator", 0, ToneComb(0.231f, 0.022f + 0.241f * 0.261f, 0.097f, 0.134f)},
      // The last ten at their first programs.
      {"QuarlithReverb", 0, reverb},
      {"QuarlithWind", 0, wind},
      {"QuarlithAudioPolish", 0, polish},
      {"QuarlithCleaner", 0, cleaner},
      {"QuarlithSharpener", 0, sharpener},
      {"QuarlithFlange", 0, flange},
      {"QuarlithPhaser", 0, phaser},
      {"QuarlithPhaser", 0, phaserSquashed, "WithCompander"},
      {"QuarlithTinHaze", 0, tinHaze},
      {"QuarlithFizzwarble", 0, fizzwarble},
      {"QuarlithUnderWater", 0, underWater},
  };
}

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// CPU seconds of one sox run (the child's own usage); negative when it fails.
double SoxSeconds(const std::string& effect) {
  const std::string command = "exec " + SoxInput() + " -t f32 /dev/null " + effect + " 2>/dev/null";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// CPU seconds of one host pass over an input through the plug-in; negative on failure.
double HostSeconds(const std::string& path, int program, const std::string& input = InputFile()) {
  auto plugin = vsthost::Plugin::Load(path);
  if (!plugin) return -1.0;
  plugin->SetSampleRate(static_cast<float>(kRate));
  plugin->SetBlockSize(kBlock);
  if (program > 0) plugin->SetProgram(program);
  plugin->Resume();
  FILE* in = std::fopen(input.c_str(), "rb");
  FILE* out = std::fopen("/dev/null", "wb");
  if (in == nullptr || out == nullptr) {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return -1.0;
  }
  std::vector<float> interleaved(2 * kBlock), left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
  float* ins[2] = {left.data(), right.data()};
  float* outs[2] = {outLeft.data(), outRight.data()};
  const double start = ThreadCpuSeconds();
  size_t got;
  while ((got = std::fread(interleaved.data(), 2 * sizeof(float), kBlock, in)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      left[i] = interleaved[2 * i];
      right[i] = interleaved[2 * i + 1];
    }
    plugin->ProcessBlock(ins, outs, static_cast<int>(got), vsthost::ProcessMode::Replacing);
    for (size_t i = 0; i < got; ++i) {
      interleaved[2 * i] = outLeft[i];
      interleaved[2 * i + 1] = outRight[i];
    }
    std::fwrite(interleaved.data(), 2 * sizeof(float), got, out);
  }
  const double seconds = ThreadCpuSeconds() - start;
  std::fclose(in);
  std::fclose(out);
  return seconds;
}

template <class Pass>
double Best(Pass pass) {
  double best = 1e9;
  for (int i = 0; i < kPasses; ++i) {
    const double s = pass();
    if (s < 0.0) return -1.0;
    best = std::min(best, s);
  }
  return best;
}

double HostIoSeconds() {
  static const double seconds = Best([] { return HostSeconds(SUITE_NULL_PLUGIN, 0); });
  return seconds;
}
double ProbeIoSeconds() {
  static const double seconds = Best([] { return HostSeconds(SUITE_NULL_PLUGIN, 0, ProbeFile()); });
  return seconds;
}
double SoxIoSeconds() {
  static const double seconds = Best([] { return SoxSeconds(""); });
  return seconds;
}

// One core for this program and every sox it starts: the one it runs on now.
void PinToOneCore() {
  static const bool pinned = [] {
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }();
  (void)pinned;
}

void Compare(benchmark::State& state, const std::string& path, const Pairing& pairing) {
  PinToOneCore();
  std::string chain = pairing.sox;
  if (const size_t at = chain.find(kProfile); at != std::string::npos)
    chain.replace(at, std::string(kProfile).size(), NoiseProfile());
  double ours = 0.0, sox = 0.0, probe = 0.0;
  for (auto _ : state) {
    ours = sox = probe = 1e9;
    for (int i = 0; i < kPasses && ours >= 0.0 && sox >= 0.0 && probe >= 0.0; ++i) {
      const double passes[3] = {HostSeconds(path, pairing.program), SoxSeconds(chain),
                                HostSeconds(path, pairing.program, ProbeFile())};
      ours = passes[0] < 0.0 ? -1.0 : std::min(ours, passes[0]);
      sox = passes[1] < 0.0 ? -1.0 : std::min(sox, passes[1]);
      probe = passes[2] < 0.0 ? -1.0 : std::min(probe, passes[2]);
    }
  }
  if (ours < 0.0 || sox < 0.0 || probe < 0.0 || HostIoSeconds() < 0.0 || SoxIoSeconds() < 0.0 ||
      ProbeIoSeconds() < 0.0) {
    state.SkipWithError("a pass failed (is sox installed?)");
    return;
  }
  const double ourEffect = std::max(ours - HostIoSeconds(), 1e-6);
  const double soxEffect = std::max(sox - SoxIoSeconds(), 1e-6);
  state.counters["realtime_x"] = kSeconds / ourEffect;
  state.counters["sox_realtime_x"] = kSeconds / soxEffect;
  state.counters["cpu_ratio"] = ourEffect / soxEffect;
  state.counters["host_io_s"] = HostIoSeconds();
  state.counters["sox_io_s"] = SoxIoSeconds();
  const double probeEffect = std::max(probe - ProbeIoSeconds(), 1e-6);
  state.counters["denormal_x"] =
      (probeEffect / (kProbeCycles * (kBurstSeconds + kSilenceSeconds))) / (ourEffect / kSeconds);
  state.counters["probe_io_s"] = ProbeIoSeconds();
}

// One setParameter call: every parameter in turn, each to a value it did not hold.
void SetParameterCost(benchmark::State& state, const std::string& path) {
  PinToOneCore();
  auto plugin = vsthost::Plugin::Load(path);
  if (!plugin || plugin->NumParams() < 1) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  plugin->SetSampleRate(static_cast<float>(kRate));
  plugin->SetBlockSize(kBlock);
  plugin->Resume();
  const int count = plugin->NumParams();
  int64_t call = 0;
  for (auto _ : state) {
    const int index = static_cast<int>(call % count);
    plugin->SetParam(index, (call / count) % 2 == 0 ? 0.25f : 0.75f);
    ++call;
  }
}

// The heaviest chains, whose Update redesigns the most.
const char* const kSetParameterChains[] = {"QuarlithSwirl", "QuarlithPhaser", "QuarlithFilterSweep",
                                           "QuarlithWind",  "QuarlithUnderWater", "QuarlithRadio"};

int RegisterComparisons() {
  std::ifstream manifest(SUITE_MANIFEST);
  std::string line;
  std::vector<std::pair<std::string, std::string>> built;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, kind, path;
    if (std::getline(fields, name, '\t') && std::getline(fields, kind, '\t') && std::getline(fields, path))
      built.emplace_back(name, path);
  }
  int count = 0;
  for (const Pairing& p : Pairings()) {
    const auto found = std::find_if(built.begin(), built.end(), [&](const auto& b) { return b.first == p.deliverable; });
    if (found == built.end()) continue;
    const std::string name = "SoxComparison/" + p.deliverable + (p.variant.empty() ? "" : "/" + p.variant);
    benchmark::RegisterBenchmark(name.c_str(), Compare, found->second, p)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    ++count;
  }
  for (const char* name : kSetParameterChains) {
    const auto found = std::find_if(built.begin(), built.end(), [&](const auto& b) { return b.first == name; });
    if (found != built.end())
      benchmark::RegisterBenchmark((std::string("SetParameter/") + name).c_str(), SetParameterCost, found->second)
          ->Unit(benchmark::kMicrosecond);
  }
  return count;
}

const int registered = RegisterComparisons();

}  // namespace
