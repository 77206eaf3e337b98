// The features module: ORB keypoints and the RANSAC similarity fit from OpenCV.
#include <algorithm>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "app/platform/module.h"
#include "engine/feature_kernels.h"

namespace sorvelin {

namespace {

// Candidates asked of the detector before they are thinned out over the grid.
constexpr int kDetectorPoints = 400;
// The detector's pyramid: 5 levels 1.3 apart cover a scale range of 2.9 (a crop's features
// picture shows its part of the photo that much larger) at less cost than 6 levels 1.2 apart.
constexpr float kPyramidScale = 1.3f;
constexpr int kPyramidLevels = 5;
// Cells of the grid along each side.
constexpr int kGridCells = 6;
// The FAST threshold: lower than OpenCV's 20, so calm pictures still give points.
constexpr int kFastThreshold = 10;
// RANSAC's most draws. A true pair has a third or more of its matches as inliers and stops after a
// few dozen draws; an unrelated pair draws them all, so this bounds what a wrong candidate costs.
constexpr int kFitIterations = 200;

int Interpolation(int width, int height, int out_width, int out_height) {
  return out_width <= width && out_height <= height ? cv::INTER_AREA : cv::INTER_LINEAR;
}

bool GreyResize(const uint8_t* rgb, int width, int height, size_t stride, int out_width,
                int out_height, uint8_t* out) {
  if (!rgb || !out || width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0) return false;
  try {
    const cv::Mat picture(height, width, CV_8UC3, const_cast<uint8_t*>(rgb), stride);
    cv::Mat result(out_height, out_width, CV_8UC1, out);
    if (out_width == width && out_height == height) {
      cv::cvtColor(picture, result, cv::COLOR_RGB2GRAY);
    } else {
      // Grey first: the resize then works on one channel instead of three.
      thread_local cv::Mat grey;
      cv::cvtColor(picture, grey, cv::COLOR_RGB2GRAY);
      cv::resize(grey, result, result.size(), 0, 0,
                 Interpolation(width, height, out_width, out_height));
    }
    return result.data == out;
  } catch (...) {
    return false;
  }
}

bool Resize(const uint8_t* grey, int width, int height, int out_width, int out_height,
            uint8_t* out) {
  if (!grey || !out || width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0) return false;
  try {
    const cv::Mat picture(height, width, CV_8UC1, const_cast<uint8_t*>(grey));
    cv::Mat result(out_height, out_width, CV_8UC1, out);
    cv::resize(picture, result, result.size(), 0, 0,
               Interpolation(width, height, out_width, out_height));
    return result.data == out;
  } catch (...) {
    return false;
  }
}

int Detect(const uint8_t* grey, int width, int height, int max_points,
           std::vector<uint16_t>& points, std::vector<uint8_t>& descriptors) {
  points.clear();
  descriptors.clear();
  if (!grey || width < 32 || height < 32 || max_points <= 0) return 0;
  try {
    const cv::Mat picture(height, width, CV_8UC1, const_cast<uint8_t*>(grey));
    thread_local cv::Ptr<cv::ORB> orb =
        cv::ORB::create(kDetectorPoints, kPyramidScale, kPyramidLevels, 31, 0, 2,
                        cv::ORB::FAST_SCORE, 31, kFastThreshold);
    // Described all at once: one image pyramid instead of one for finding and one for describing.
    std::vector<cv::KeyPoint> found;
    cv::Mat described;
    orb->detectAndCompute(picture, cv::noArray(), found, described);
    if (found.empty() || described.cols != 32 || described.rows != static_cast<int>(found.size()))
      return 0;
    // The strongest first; ties by position, so the choice does not depend on the detector's order.
    std::vector<int> order(found.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::sort(order.begin(), order.end(), [&found](int i, int j) {
      const cv::KeyPoint& a = found[static_cast<size_t>(i)];
      const cv::KeyPoint& b = found[static_cast<size_t>(j)];
      if (a.response != b.response) return a.response > b.response;
      if (a.pt.y != b.pt.y) return a.pt.y < b.pt.y;
      return a.pt.x < b.pt.x;
    });
    // A few per cell first, so one busy corner does not take every point.
    const int per_cell = std::max(1, max_points / (kGridCells * kGridCells));
    std::vector<int> in_cell(kGridCells * kGridCells, 0);
    std::vector<size_t> kept;
    std::vector<char> taken(order.size(), 0);
    for (size_t k = 0; k < order.size() && static_cast<int>(kept.size()) < max_points; ++k) {
      const cv::KeyPoint& p = found[static_cast<size_t>(order[k])];
      const int cx = std::clamp(static_cast<int>(p.pt.x * kGridCells / width), 0, kGridCells - 1);
      const int cy = std::clamp(static_cast<int>(p.pt.y * kGridCells / height), 0, kGridCells - 1);
      int& n = in_cell[static_cast<size_t>(cy * kGridCells + cx)];
      if (n >= per_cell) continue;
      ++n;
      taken[k] = 1;
      kept.push_back(k);
    }
    for (size_t k = 0; k < order.size() && static_cast<int>(kept.size()) < max_points; ++k)
      if (!taken[k]) kept.push_back(k);
    // Ranks in `order` follow the response, so sorting the ranks lists the strongest first.
    std::sort(kept.begin(), kept.end());
    const int n = static_cast<int>(kept.size());
    points.reserve(2 * static_cast<size_t>(n));
    descriptors.resize(static_cast<size_t>(n) * 32);
    for (int k = 0; k < n; ++k) {
      const int i = order[kept[static_cast<size_t>(k)]];
      const cv::KeyPoint& p = found[static_cast<size_t>(i)];
      const float x = std::clamp(p.pt.x, 0.0f, width - 0.0625f);
      const float y = std::clamp(p.pt.y, 0.0f, height - 0.0625f);
      points.push_back(static_cast<uint16_t>(x * 16));
      points.push_back(static_cast<uint16_t>(y * 16));
      std::memcpy(&descriptors[static_cast<size_t>(k) * 32], described.ptr(i), 32);
    }
    return n;
  } catch (...) {
    points.clear();
    descriptors.clear();
    return 0;
  }
}

int FitSimilarity(const float* from, const float* to, int count, double limit, double matrix[6]) {
  if (count < 2) return 0;
  try {
    const cv::Mat a(count, 1, CV_32FC2, const_cast<float*>(from));
    const cv::Mat b(count, 1, CV_32FC2, const_cast<float*>(to));
    std::vector<uchar> inliers;
    const cv::Mat m =
        cv::estimateAffinePartial2D(a, b, inliers, cv::RANSAC, limit, kFitIterations, 0.995, 10);
    if (m.empty()) return 0;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) matrix[r * 3 + c] = m.at<double>(r, c);
    return static_cast<int>(std::count(inliers.begin(), inliers.end(), uchar{1}));
  } catch (...) {
    return 0;
  }
}

const TFeatureKernels* Kernels() {
  static const TFeatureKernels kernels = [] {
    // The scan's own workers run the kernels side by side; OpenCV's pool would only compete.
    cv::setNumThreads(1);
    cv::ocl::setUseOpenCL(false);
    return TFeatureKernels{&GreyResize, &Resize, &Detect, &FitSimilarity};
  }();
  return &kernels;
}

}  // namespace

}  // namespace sorvelin

SORVELIN_MODULE_ENTRY(features, sorvelin::Kernels())
