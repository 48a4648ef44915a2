#pragma once

#include <QSize>

// How a decoded picture is shrunk to the size a window shows it at. A split-screen panel shows
// a D1 picture at a fortieth of its area, where libswscale's bilinear filter widens with the
// shrink factor and costs about a fifth of the decoding itself. Two cheaper steps give a picture
// that is as smooth at panel size: rows are first taken from every second (or fourth) line
// while at least twice the output's rows remain (one field of an interlaced source, which also
// avoids combing), and a large shrink uses the area average instead of the bilinear filter.
namespace platform::decoder {

struct ScalePlan {
  enum class Filter { Bilinear, Area };
  int rowStep = 1;  // read every rowStep-th row of the source (1, 2 or 4)
  Filter filter = Filter::Bilinear;
  int sourceRows = 0;  // rows the scaler reads: source height / rowStep
};

// `planar`: the source has one plane per component, so rows can be stepped over by widening
// each plane's line size.
ScalePlan planScale(QSize source, QSize output, bool planar);

}  // namespace platform::decoder
