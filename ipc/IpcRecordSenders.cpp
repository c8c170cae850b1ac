#include "ipc/IpcRecordSenders.h"

#include "ipc/IpcCodec.h"

namespace corvane {

namespace {

template <class T>
bool SendNoWait(IpcMessageSink& sink, int slot, const T& record, void (*encode)(const T&, IpcBuffer&)) {
    IpcBuffer buffer;
    encode(record, buffer);
    return sink.Send(slot, buffer, IpcWriteMode::NoWait, 0);
}

}  // namespace

bool SendCaptureNotification(IpcMessageSink& sink, const CaptureNotification& notification) {
    return SendNoWait(sink, kIpcHttpNotificationClient, notification, &EncodeCaptureNotification);
}

bool SendConnectionInfo(IpcMessageSink& sink, const ConnectionInfoMessage& info) {
    return SendNoWait(sink, kIpcConnectionInfoClient, info, &EncodeConnectionInfo);
}

bool SendSettingsApplyResult(IpcMessageSink& sink, const SettingsApplyResult& result) {
    return SendNoWait(sink, kIpcSettingsResultClient, result, &EncodeSettingsApplyResult);
}

bool SendEngineCommand(IpcMessageSink& sink, const EngineCommand& command) {
    return SendNoWait(sink, kIpcEngineCommandClient, command, &EncodeEngineCommand);
}

}  // namespace corvane
