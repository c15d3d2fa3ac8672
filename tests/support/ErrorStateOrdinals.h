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
constexpr int esNetfolderUnavailable = 12;
constexpr int esSettingErrorFoldersOverlap = 15;
constexpr int esSourceFolderEmpty = 16;
constexpr int esTargetFolderEmpty = 17;
constexpr int esRunRecordNotSaved = 18;
