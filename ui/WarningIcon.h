#pragma once

#include <QPixmap>

// A yellow warning triangle with a black outline and exclamation mark, drawn at
// `size` × `size` pixels on a transparent ground.
QPixmap warningIcon(int size = 32);
