// Pictures as OpenEXR files: half-float RGBA in linear light, unclamped,
// with the passes asked for as further layers and the record of how the
// picture was made as string attributes of the header. Built only when
// OpenEXR (libopenexr-dev) was found; without it the writer and the reader
// fail with ENOSYS and exrSupport() says what to install.
#pragma once

#include <string>

#include "io/output_record.h"
#include "io/picture.h"

// True when the name ends in ".exr", in any mix of cases.
bool isExrName(const std::string& fileName);

// Empty when this build writes EXR files; otherwise what to install.
std::string exrSupport();

// The light a picture's colour value shows: the value as a display shows
// it, through the sRGB curve, extended to values beyond 0..1 so that
// nothing is clamped.
float linearLight(float value);

// Writes the picture to fileName as an EXR file, replaced whole or not at
// all: RGB the picture as shown with A = 1, or with alpha the shape's own
// colour times its coverage with A = the coverage. The format's passes are
// layers: Z, N.X N.Y N.Z, P.X P.Y P.Z and id, 32-bit floats. A picture
// without its full pixels (a draft) is written from its bytes. False with
// errno set when it cannot (EINVAL for a picture without the full pixels
// alpha needs or the passes asked for, ENOSYS without OpenEXR).
bool saveExr(const Picture& picture, const std::string& fileName, const std::string& scriptName,
             const PictureFormat& format);

// The "vorn." string attributes of an EXR file's header, in name order.
// False with errno set when the file cannot be read (EINVAL for a file that
// is no EXR, ENOSYS without OpenEXR).
bool readExrRecord(const std::string& fileName, OutputRecord& record);
