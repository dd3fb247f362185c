#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

// The banner that the About box and the splash screen stretch to their picture
// controls: the product name in silver capitals on blue, a greeting at the lower right.
constexpr QSize kBannerSize(721, 322);
inline const QColor kBannerBlue(16, 40, 150);

QPixmap bannerPicture();
