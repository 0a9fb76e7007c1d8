#include "AnnotationChannel.h"

void AnnotationChannel::connectReceiver(const char*, int)
{ }

void AnnotationChannel::disconnect()
{ }

void AnnotationChannel::requestStartAnnotation()
{ }

void AnnotationChannel::requestEndAnnotation()
{ }

void AnnotationChannel::sendPenWriteEventData(int, int, long, float, int, const _KestroAnnotationPointData*)
{ }

void AnnotationChannel::sendPenEraserEventData(int, int, float, int, const _KestroAnnotationPointData*)
{ }
