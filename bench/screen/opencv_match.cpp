// The peer of screen_match_bench: OpenCV's matchTemplate (TM_CCOEFF_NORMED)
// and minMaxLoc on the same grey screenshot and crops.
//
//   opencv_match DIR [RUNS]
//
// Prints per crop "opencv WxH: T ms at (X, Y)" with the centre of the best
// place (its corner plus half the crop), as find_template reports it.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static cv::Mat read_grey(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cv::Mat(height, width, CV_8UC1, bytes.data()).clone();
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::ifstream sizes(dir + "/crops.txt");
  int width = 0, height = 0;
  sizes >> width >> height;
  const cv::Mat shot = read_grey(dir + "/shot.gray", width, height);
  std::string name;
  int w = 0, h = 0;
  while (sizes >> name >> w >> h) {
    const cv::Mat templ = read_grey(dir + "/" + name + ".gray", w, h);
    std::vector<double> ms;
    cv::Point best;
    double score = 0;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      cv::Mat result;
      cv::matchTemplate(shot, templ, result, cv::TM_CCOEFF_NORMED);
      cv::minMaxLoc(result, nullptr, &score, nullptr, &best);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("opencv %s: %.3f ms at (%d, %d) score %.4f\n", name.c_str(), ms[ms.size() / 2], best.x + w / 2,
                best.y + h / 2, score);
  }
  return 0;
}
