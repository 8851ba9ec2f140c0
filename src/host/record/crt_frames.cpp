// Video frames with the CRT look: the reference drawn, then for 4:2:0 swscale with BT.709
// coefficients into limited range, as the sharp frames' palette is converted.
#include "host/record/crt_frames.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace mode13::host {

namespace {

// BGR0: blue in the lowest byte, the fourth byte unused.
constexpr PixelLayout kBgr0{16, 8, 0, 0};

}  // namespace

CrtFrames::~CrtFrames() {
  sws_freeContext(converter_);
}

bool CrtFrames::open(int width, int height, bool halvesChroma) {
  prepareCrt(renderer_, width, height, halvesChroma);
  halvesChroma_ = halvesChroma;
  if (!halvesChroma) return true;
  rgb_.assign(static_cast<size_t>(width) * height, 0);
  // The chroma of each 2 x 2 block is their mean: the look's colours have no edges to keep.
  converter_ =
      sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                     SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  if (converter_ == nullptr) return false;
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Full-range RGB in, limited-range BT.709 out; brightness 0, contrast and saturation 1.0.
  return sws_setColorspaceDetails(converter_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) >= 0;
}

void CrtFrames::draw(const uint8_t* pixels, const uint8_t* dac, AVFrame* frame) {
  const int width = renderer_.parameters.width;
  if (!halvesChroma_) {
    drawCrt(renderer_, pixels, dac, kBgr0, reinterpret_cast<uint32_t*>(frame->data[0]),
            static_cast<size_t>(frame->linesize[0]) / sizeof(uint32_t));
    return;
  }
  drawCrt(renderer_, pixels, dac, kBgr0, rgb_.data(), static_cast<size_t>(width));
  const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(rgb_.data())};
  const int sourceStride[1] = {width * 4};
  sws_scale(converter_, source, sourceStride, 0, renderer_.parameters.height, frame->data,
            frame->linesize);
}

}  // namespace mode13::host
