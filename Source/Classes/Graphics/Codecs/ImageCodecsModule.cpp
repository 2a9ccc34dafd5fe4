// The image-codecs module's entry point (libkorvelund-imagecodecs.so).
#include "Graphics/Codecs/ImageCodecs.h"
#include "Platform/EngineModule.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // The entries are matched to ImageCodecs's fields by position alone. png, jpeg, exr,
        // targa, gif and hdr share one type, so two of them swapped would still compile and call
        // the wrong reader.
        const ImageCodecs table{&IdentifyImageFile, &DecodeImageFile, &EncodeImageFile, &DecodePngDirect,
                                &DecodeJpegDirect,  &DecodeExrDirect, &DecodeTargaDirect, &DecodeGifDirect,
                                &DecodeHdrDirect,   &DecodeBmpDirect, &DecodeTiffDirect,  &EncodeTiff,
                                &OrientImage,       &ImageSidesAllowed};
    }
}

KORVELUND_ENGINE_MODULE(imagecodecs, Korvelund::Codecs::table)
