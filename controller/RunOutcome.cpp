/*
 * Maps the ErrorState recorded by a finished run to the exit status of quillmere run; outcomes
 * without a status of their own end in kExitFailure.
 */
#include "controller/RunOutcome.h"

TExitStatus RunExitStatus(TErrorState outcome) {
  switch (outcome) {
    case esNoError:
      return kExitOk;
    case esFilesFailed:
      return kExitFilesFailed;
    case esUserBreaked:
      return kExitStopped;
    case esSettingErrorEmptyFolder:
    case esSettingErrorNoIndividualFiles:
    case esSettingErrorNoIndividualSourceNotExist:
    case esSourceFolderNotExists:
    case esTargetFolderNotExists:
    case esNetfolderUnavailable:
    case esSourceDriveNotAvailable:
    case esTargetDriveNotAvailable:
    case esSettingErrorFoldersOverlap:
    case esSourceFolderEmpty:
    case esTargetFolderEmpty:
      return kExitConfigError;
    // These cases, and any value the switch does not list, leave it and reach the final return.
    case esNone:  // nothing recorded
    case esPreviewFailed:
    case esUnknownError:
    case esListingError:
    case esRunRecordNotSaved:
      break;
  }
  return kExitFailure;
}
