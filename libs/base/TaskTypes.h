// Enumerations of the task unit. Ordinals are stored in task, activity and
// configuration files and sent to the controlling program: never reorder them.
#pragma once

#include <cstdint>

enum TConflictOption : uint8_t { coSkip, coCopyToSource, coCopyToTarget, coOverwriteOlder, coAuto };
enum TComparisonRule : uint8_t { crFileTime, crFileSize, crFileCRC };
enum TNameConversion : uint8_t { ncNo, ncCapitalize, ncLowercase, ncUppercase, ncCustomize, ncChangeExt };
enum TNotifyCondition : uint8_t { ncDisabled, ncOnlySchedule, ncEnabled };
enum TLogType : uint8_t { ltNoLog, ltSingleLog, ltDynamicLog };
enum TAdditionalJobType : uint8_t { jtRunProgram, jtCloseApp, jtRunTask };
enum TTimeoutAction : uint8_t { taIgnore, taKill };
enum TConfigChangeType : uint8_t { ctTaskFolder, ctInclusionFilter, ctExclusionFilter, ctSubFolder, ctSyncMethod };
// Which schedule kind produced the last computed next run (the scheduler reads it).
enum TEventType : uint8_t { etNone, etOnetime, etMinuteInteval };

enum TSyncMethodValue : uint8_t {
  SMV_UPDATE_TARGET,
  SMV_UPDATE_DELETE_TARGET,
  SMV_EXACT_COPY,
  SMV_BI_SYNCHRONIZE,
  SMV_BI_SYNC_EXPAND,
  SMV_NONE
};

enum TRunningMode : uint8_t { rmManually, rmScheduled, rmCommandLine };
enum TRunningType : uint8_t { rtPreview, rtRun, rtPreviewRun };

enum TCheckingStatus : uint8_t { csNone, csStarting, csStarted, csCompleted, csTerminated };
enum TWorkingStatus : uint8_t { wsNone, wsStartingAll, wsAllStarted, wsCopying, wsTerminated, wsAllTerminated };

enum TTaskState : uint8_t {
  tsNone,
  tsCheckConfigurationBegin,
  tsCheckConfigurationEnd,
  tsScanSourceBegin,
  tsScanSourceEnd,
  tsScanTargetBegin,
  tsScanTargetEnd,
  tsScanIndividualBegin,
  tsScanIndividualEnd,
  tsBuildFileListBegin,
  tsBuildFileListEnd,
  tsSortFileQueueBegin,
  tsSortFileQueueEnd,
  tsStarted,
  tsStopping,
  tsBeforeCompleted,
  tsCompleted,
  tsLoginNetworkBegin,
  tsLoginNetworkEnd,
  tsSettingSaved,
  tsBeginSync,
  tsEndSync,
  tsBeginNotify,
  tsEndNotify,
  tsExecuteJob,
  tsStoppingJob
};

enum TErrorState : uint8_t {
  esNone,
  esNoError,
  esSettingErrorEmptyFolder,
  esSettingErrorNoIndividualFiles,
  esSettingErrorNoIndividualSourceNotExist,
  esUserBreaked,
  esFilesFailed,
  esPreviewFailed,
  esSourceFolderNotExists,
  esTargetFolderNotExists,
  esUnknownError,
  esListingError,
  esNetfolderUnavailable,
  esSourceDriveNotAvailable,
  esTargetDriveNotAvailable,
  // Refusals that keep data: two folders of the task overlap; a root that held content
  // at the last run is empty or on another file system now (an unmounted disk); the
  // run's record (snapshot, activity file) could not be written.
  esSettingErrorFoldersOverlap,
  esSourceFolderEmpty,
  esTargetFolderEmpty,
  esRunRecordNotSaved
};

// Stored as integers in config.ini (and, for TEmailSecureType, in task files).
enum TSortCriteria : uint8_t { scName, scSize, scTimestamp, scProperty, scAction };
enum TViewType : uint8_t { vtAll, vtChanged, vtToBeSynced };
enum TRealtimeLogType : uint8_t { rtLastItems, rtLastHours, rtNoLog };
enum TActionDecriptionType : uint8_t { adtText, adtMark, adtBoth };
enum TEmailSecureType : uint8_t { estNo, estTLS, estSSL };
