// A whisper.cpp stand-in for the desktop call tests: reads the segment (16-bit PCM WAV) named after
// -f, tells the test's two voices apart by their pitch, and writes "the low voice" or "the high
// voice" to <-of>.txt as whisper.cpp writes its transcript. A segment without voiced sound gets "".
// With QUILLORY_TEST_SEGMENTS naming a folder, each segment is also kept there under its answer and
// pitch, so that a failed run shows what each channel heard.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Voices below this fundamental are the low one; the tests' voices sit well either side of it.
constexpr double kBetweenVoicesHz = 165;

struct Pcm {
  std::vector<float> samples;
  int rate = 16000;
};

std::uint32_t little_endian(const char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

Pcm read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Pcm pcm;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string_view id(bytes.data() + at, 4);
    const std::size_t size = little_endian(bytes.data() + at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 8 <= bytes.size()) pcm.rate = static_cast<int>(little_endian(bytes.data() + body + 4, 4));
    if (id == "data") {
      for (std::size_t i = body; i + 1 < std::min(bytes.size(), body + size); i += 2)
        pcm.samples.push_back(static_cast<std::int16_t>(little_endian(bytes.data() + i, 2)) / 32768.0f);
      break;
    }
    at = body + size + (size & 1);
  }
  return pcm;
}

// The median fundamental of the loud frames, by normalised autocorrelation between 50 and 400 Hz;
// 0 when no frame is voiced. The low voice begins a sentence near 60 Hz: searched from 70 Hz only,
// a segment holding just that first word (a busy machine cuts one there) peaked at the search's
// upper end and was named the high voice. A frame whose only peak is at either end of the search
// has no pitch inside it and is left out.
double median_pitch(const Pcm& pcm) {
  const std::size_t frame = static_cast<std::size_t>(pcm.rate) * 40 / 1000;
  const int shortest = pcm.rate / 400;
  const int longest = pcm.rate / 50;
  std::vector<double> pitches;
  for (std::size_t start = 0; start + frame + longest < pcm.samples.size(); start += frame / 2) {
    const float* x = pcm.samples.data() + start;
    double energy = 0;
    for (std::size_t i = 0; i < frame; ++i) energy += x[i] * x[i];
    if (std::sqrt(energy / frame) < 0.02) continue;
    std::vector<double> scores(static_cast<std::size_t>(longest + 2), 0.0);
    double best = 0;
    for (int lag = shortest; lag <= longest; ++lag) {
      double cross = 0, shifted = 0;
      for (std::size_t i = 0; i < frame; ++i) {
        cross += x[i] * x[i + lag];
        shifted += x[i + lag] * x[i + lag];
      }
      scores[lag] = cross / std::sqrt(energy * shifted + 1e-12);
      best = std::max(best, scores[lag]);
    }
    // The shortest lag that peaks nearly as high as the best: a multiple of the period (an octave
    // below) scores about as well as the period itself.
    for (int lag = shortest + 1; lag < longest; ++lag) {
      if (scores[lag] < 0.9 * best || scores[lag] < scores[lag - 1] || scores[lag] < scores[lag + 1]) continue;
      if (best > 0.6) pitches.push_back(static_cast<double>(pcm.rate) / lag);
      break;
    }
  }
  if (pitches.empty()) return 0;
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string audio, out;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0) audio = argv[i + 1];
    if (std::strcmp(argv[i], "-of") == 0) out = argv[i + 1];
  }
  if (audio.empty() || out.empty()) return 2;
  const double pitch = median_pitch(read_wav(audio));
  const char* const answer = pitch == 0 ? "" : pitch < kBetweenVoicesHz ? "the low voice" : "the high voice";
  std::ofstream(out + ".txt") << answer;
  if (const char* keep = std::getenv("QUILLORY_TEST_SEGMENTS")) {
    const auto name = std::filesystem::path(audio).stem().string() + "-" + (pitch == 0 ? "silence" : pitch < kBetweenVoicesHz ? "low" : "high") +
                      "-" + std::to_string(static_cast<int>(pitch)) + "Hz.wav";
    std::error_code ignored;
    std::filesystem::copy_file(audio, std::filesystem::path(keep) / name, ignored);
  }
  return 0;
}
