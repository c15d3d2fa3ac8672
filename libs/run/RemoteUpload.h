// Copying a file item to a remote destination (an upload): the copy thread's own
// connection writes the file under its temporary name beside the destination, gives it
// the origin's time, verifies it when the task asks, and renames it over the destination
// (see TRemoteClient::RenameFile for how a server replaces a file). A file under its
// real name on the server is therefore never half-written, and a failed upload removes
// its temporary copy.
//
// Threads: any copy thread, each with its own client.
#pragma once

#include "libs/run/CopyFile.h"

TCopyFileResult UploadFileItem(TFileItem& item, const TCopyFileContext& context, TRemoteClient* client,
                               const TCopyProgressFn& progress);
