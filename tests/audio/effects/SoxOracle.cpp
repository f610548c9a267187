/*
 * Runs a signal through the sox command line by way of raw float files in a temporary folder, and
 * measures impulse responses in double precision. A caller typically filters an Impulse with Sox,
 * writing the effect's numbers with Num, then passes the result and the same height to ResponseDb.
 * The functions share no state, and each Sox call works in a folder of its own.
 */
#include "tests/audio/effects/SoxOracle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace oracle {

namespace {

std::string TempDir() {
  char pattern[] = "/tmp/suite-sox-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

}  // namespace

std::vector<float> Sox(const std::vector<float>& in, int rate, const std::string& effects, int channels) {
  const std::string dir = TempDir();
  if (dir.empty()) {
    ADD_FAILURE() << "no temporary folder for sox";
    return {};
  }
  const std::string inPath = dir + "/in.f32", outPath = dir + "/out.f32";
  {
    // The inner scope closes the stream, so every sample is on disk before sox opens the file.
    std::ofstream f(inPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * sizeof(float)));
  }
  std::ostringstream line;
  const std::string format = "-t f32 -c " + std::to_string(channels) + " -r " + std::to_string(rate);
  line << "sox -D -V1 " << format << ' ' << inPath << ' ' << format << ' ' << outPath << ' ' << effects << " 2>&1";
  const std::string command = line.str();
  const int status = std::system(command.c_str());
  std::vector<float> out;
  if (status != 0) {
    // This records the failure without leaving the function, so the cleanup below still runs and
    // callers must check the size of the result.
    ADD_FAILURE() << "sox failed: " << command;
  } else {
    std::ifstream f(outPath, std::ios::binary | std::ios::ate);
    const std::streamsize bytes = f.tellg();
    f.seekg(0);
    out.resize(static_cast<size_t>(bytes) / sizeof(float));
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  }
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  rmdir(dir.c_str());
  return out;
}

std::vector<float> Impulse(size_t frames, float height) {
  std::vector<float> v(frames, 0.0f);
  if (frames) v[0] = height;
  return v;
}

double ResponseDb(const std::vector<float>& h, double frequency, double rate, double height) {
  // Goertzel-style sum with a rotating phasor, in double.
  const double w = 2.0 * M_PI * frequency / rate;
  const std::complex<double> step(std::cos(w), -std::sin(w));
  std::complex<double> phasor(1.0, 0.0), sum(0.0, 0.0);
  for (size_t n = 0; n < h.size(); ++n) {
    sum += static_cast<double>(h[n]) * phasor;
    phasor *= step;
    // Rounding in the repeated product would let the phasor's length drift, so every 1024 samples
    // it is scaled back to 1.
    if ((n & 1023) == 1023) phasor /= std::abs(phasor);
  }
  return 20.0 * std::log10(std::abs(sum) / height);
}

std::vector<double> LogFrequencies(double from, double to, int count) {
  std::vector<double> f(count);
  // Needs a count of at least 2, as count - 1 divides; 14 steps from 40 to 16000 grow by
  // 400^(1/13), about 1.59, each.
  for (int i = 0; i < count; ++i) f[i] = from * std::pow(to / from, static_cast<double>(i) / (count - 1));
  return f;
}

std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace oracle
