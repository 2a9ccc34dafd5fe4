// A JSON text written a piece at a time in the tables writer's layout.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "Core/Table.h"

namespace lumetra
{
    // Writes one JSON text a piece at a time: the text to_json_string gives for the whole
    // document, without the document built at once (a long list written one element after
    // another, each freed once written). Objects take string keys in rising order, a null under
    // a key left out when skip_null; an array is written as an array from its first element.
    // Used on the thread that made it. Out-of-place calls throw std::logic_error.
    class table_json_writer
    {
    public:
        explicit table_json_writer(const std::string& indent = "", bool skip_null = true);
        ~table_json_writer();
        table_json_writer(const table_json_writer&) = delete;
        table_json_writer& operator=(const table_json_writer&) = delete;

        // Opens an object or an array: the document, the next element of the open array, or
        // under the key in the open object. Nesting deeper than max_table_depth throws.
        void begin_object();
        void begin_object(std::string_view key);
        void begin_array();
        void begin_array(std::string_view key);
        // A whole value: the document, the next element of the open array, or under the key.
        void value(const table& v);
        void value(std::string_view key, const table& v);
        // Closes the innermost open object or array.
        void end();
        // The text, once the document is whole.
        std::string text() const;

    private:
        struct State;
        std::unique_ptr<State> state;
    };
}
