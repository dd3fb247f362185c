#pragma once

class QLabel;

// A designed label box too small for its text in our fonts grows to the text: wider to
// the right of its designed left, taller about its designed middle. Never shrinks.
// Word-wrapped labels only grow in height.
void growToText(QLabel *label);
