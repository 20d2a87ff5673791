// Must not compile: a field list is defined where the codecs are included (FieldCodec.h).
#include "platform/core/Fields.h"

struct Gauge {
    float level = 0.5f;
    static void DeclareFields(Platform::FieldList<Gauge>& f);
};

void Gauge::DeclareFields(Platform::FieldList<Gauge>& f) { f.Add("level", &Gauge::level); }

const Platform::FieldList<Gauge>& GaugeFields() { return Platform::FieldsOf<Gauge>(); }
