// The ordinals of a run's outcome (TErrorState) as the activity file stores them and
// TRunFixture::LastErrorState returns them. Written out instead of taken from the engine's
// enumeration, so that a reordering, which would change what stored files mean, fails.
#pragma once

constexpr int esNoError = 1;
constexpr int esUserBreaked = 5;
constexpr int esFilesFailed = 6;
constexpr int esSourceFolderNotExists = 8;
constexpr int esTargetFolderNotExists = 9;
constexpr int esListingError = 11;
