#pragma once
// The four small records go out without waiting for reader space: a full
// channel or a missing reader loses the record, and the sender says so.

#include "ipc/IpcController.h"
#include "ipc/IpcRecords.h"

namespace corvane {

// Service: HttpNotification, ConnectionInfo and SettingsResult channels.
bool SendCaptureNotification(IpcMessageSink& sink, const CaptureNotification& notification);
bool SendConnectionInfo(IpcMessageSink& sink, const ConnectionInfoMessage& info);
bool SendSettingsApplyResult(IpcMessageSink& sink, const SettingsApplyResult& result);
// Desktop program: EngineCommand channel. On the connecting thread the result
// only says that the write started.
bool SendEngineCommand(IpcMessageSink& sink, const EngineCommand& command);

}  // namespace corvane
