// "SpriteClass", the cast Sprite, CreateSprite, LoadSprite and the SPRITEVIEW_ constants.
#include "Entities/Sprite.h"
#include "Files/Stream.h"
#include "Graphics/Font.h"
#include "Graphics/Mesh.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // In the argument column " | " separates the forms of one function and square brackets
        // mark optional arguments. The forms mirror the Overload lists in BindClass and have to be
        // kept in step with them by hand.
        const Lua::ApiDoc docs[] = {
            {"SpriteClass", "",
             "A flat entity in its own XY plane: a rectangle showing a material or image (`CreateSprite`, `LoadSprite`), or a text from a font's glyph atlas; its view mode turns it toward the camera."},
            {"SpriteClass.new", "",
             "A bare sprite without a mesh or a world (use `CreateSprite`); it answers as an empty sprite."},
            {"SpriteClass.GetSize", "",
             "The rectangle's width and height (Vec2); (0, 0) for a text sprite."},
            {"SpriteClass.SetSize", "width, height",
             "Reshapes the rectangle around the origin; a text sprite ignores it."},
            {"SpriteClass.SetText", "text",
             "Lays a text sprite's text (UTF-8, lines split at \"\\n\") out again; nothing on a rectangle sprite."},
            {"SpriteClass.SetViewMode", "mode",
             "How the sprite turns toward the camera: `SPRITEVIEW_DEFAULT` keeps its orientation, `SPRITEVIEW_BILLBOARD` faces the camera, the X, Y and Z rotation modes turn it about that axis only; another value raises an error.", "SPRITEVIEW_"},
            {"SpriteClass.GetViewMode", "",
             "The `SPRITEVIEW_` value."},
            {"SpriteClass.mesh", "",
             "The sprite's mesh (nil for a bare sprite)."},
            {"SpriteClass.size", "",
             "The rectangle's width and height (Vec2)."},
            {"Sprite", "object",
             "The object as a sprite, or nil when it is not one."},
            {"CreateSprite", "world, width, height | world, font, text, size [, alignment]",
             "A rectangle of width by height centred on the sprite's origin, or a text sprite of the font at a pixel size with `TEXT_` alignment flags (line spacing 1.5); nil without a font."},
            {"LoadSprite", "world, path [, flags] | world, stream",
             "A rectangle of the image's pixel size showing it (sprites of one image share its material); nil when the image cannot be loaded."},
        };
        // Constructed during static initialisation, before any script state is bound. It stands
        // after docs because objects of one file are initialised in the order they are defined.
        const Lua::ApiDocs registered{docs};
    }

    void Sprite::BindClass(lua_State* L)
    {
        using S = Sprite;
        using WorldPtr = std::shared_ptr<World>;
        auto t = Lua::Class<Sprite>(L, "SpriteClass", Lua::Bases<Entity, Object>());
        t.Constructor<>();
        // The lambdas fix what a script may pass, here two floats for SetSize, so an overload or a
        // default argument added to the C++ class does not change the script signature.
        t.Method("GetSize", [](S& s) { return s.GetSize(); });
        t.Method("SetSize", [](S& s, float w, float h) { s.SetSize(w, h); });
        t.Method("SetText", [](S& s, const WString& text) { s.SetText(text); });
        t.Method("SetViewMode", [](S& s, int mode) {
            // The test relies on SPRITEVIEW_DEFAULT being the lowest value and
            // SPRITEVIEW_ZROTATION the highest. A mode added outside that range would be refused
            // until the limits here are moved. Because it throws before the cast and the call, a
            // refused value leaves the sprite in its current mode.
            if (mode < SPRITEVIEW_DEFAULT || mode > SPRITEVIEW_ZROTATION)
                throw std::runtime_error("Sprite view mode must be one of the SPRITEVIEW_ values");
            s.SetViewMode(SpriteViewMode(mode));
        });
        t.Method("GetViewMode", [](S& s) { return int(s.GetViewMode()); });
        // Read-only: a script changes the shape through SetSize and the text through SetText, not
        // by assigning to these two properties.
        t.ReadOnly("mesh", [](const S& s) { return s.mesh; });
        t.ReadOnly("size", [](const S& s) { return s.GetSize(); });

        // The cast shares ownership with the object passed in, so the sprite stays alive as long
        // as the script holds the result. A null pointer casts to null, so nil gives nil.
        Lua::SetGlobal(L, "Sprite", [](std::shared_ptr<Object> o) { return std::dynamic_pointer_cast<Sprite>(o); });
        // The three forms take three, four and five arguments, so the count alone tells them
        // apart. CreateSprite(world, font, "Hi", 24) has four and becomes a text sprite of size 24
        // with alignment 0 and line spacing 1.5; a fifth argument replaces the 0, while the
        // spacing stays fixed for scripts.
        Lua::SetGlobal(L, "CreateSprite",
                       Lua::Overload([](WorldPtr w, float width, float height) { return CreateSprite(w, width, height); },
                                     [](WorldPtr w, std::shared_ptr<Font> f, const WString& text, int size) {
                                         return CreateSprite(w, std::move(f), text, size, 0, 1.5f);
                                     },
                                     [](WorldPtr w, std::shared_ptr<Font> f, const WString& text, int size, int alignment) {
                                         return CreateSprite(w, std::move(f), text, size, alignment, 1.5f);
                                     }));
        // Two of these forms take two arguments, so the type of the second one decides between
        // them: a string is a path, a stream object is read directly. Both pass flags 0, and a
        // script can give flags for a path but not for a stream.
        Lua::SetGlobal(L, "LoadSprite",
                       Lua::Overload([](WorldPtr w, const WString& path) { return LoadSprite(w, path, 0); },
                                     [](WorldPtr w, const WString& path, int flags) { return LoadSprite(w, path, flags); },
                                     [](WorldPtr w, std::shared_ptr<Stream> stream) { return LoadSprite(w, std::move(stream), 0); }));
        // Published as plain integers because SetViewMode takes an int and GetViewMode returns
        // one, so a script can compare the mode it reads with these globals.
        Lua::SetGlobal(L, "SPRITEVIEW_DEFAULT", int(SPRITEVIEW_DEFAULT));
        Lua::SetGlobal(L, "SPRITEVIEW_BILLBOARD", int(SPRITEVIEW_BILLBOARD));
        Lua::SetGlobal(L, "SPRITEVIEW_XROTATION", int(SPRITEVIEW_XROTATION));
        Lua::SetGlobal(L, "SPRITEVIEW_YROTATION", int(SPRITEVIEW_YROTATION));
        Lua::SetGlobal(L, "SPRITEVIEW_ZROTATION", int(SPRITEVIEW_ZROTATION));
    }

    // A free function, so a caller needs a declaration of this name and not the Sprite class.
    void RegisterSpriteBindings(lua_State* L) { Sprite::BindClass(L); }
}
