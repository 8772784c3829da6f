/*
 * Keeps a WMI class or instance as plain data and offers it through IWbemClassObject, converting
 * values to and from VARIANT at that border. ToRecord and FromRecord translate the data to a flat
 * list of fields, and marshalling writes that same record to a stream. In the receiving process
 * ValueObjectFactory makes an empty ValueObject, which UnmarshalInterface then fills. Get, Put,
 * SpawnInstance and GetMethod first ask the service over the pipe whether a failure is planned for
 * them, so they depend on the service being reachable.
 */
#include "wmi-double/wmi_object.h"

#include <cwctype>

namespace kelvra::wmidouble {

namespace {

// Compares character by character without regard to case, so "Name" matches "NAME".
bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

// Writes exactly five fields: kind, name, CIM type, value tag and value. A CIM_UINT8 property
// Level holding the byte 50 becomes P, Level, 17, b, 50. ReadProperty and the step in FromRecord
// rely on this width.
void AppendProperty(Record& record, const wchar_t* kind, const Property& property) {
    record.push_back(kind);
    record.push_back(property.name);
    record.push_back(std::to_wstring(property.type));
    if (const auto* text = std::get_if<std::wstring>(&property.value)) {
        record.push_back(L"s");
        record.push_back(*text);
    } else if (const auto* byte = std::get_if<std::uint8_t>(&property.value)) {
        record.push_back(L"b");
        record.push_back(std::to_wstring(*byte));
    } else if (const auto* integer = std::get_if<std::int32_t>(&property.value)) {
        record.push_back(L"i");
        record.push_back(std::to_wstring(*integer));
    } else if (const auto* flag = std::get_if<bool>(&property.value)) {
        record.push_back(L"o");
        record.push_back(*flag ? L"1" : L"0");
    } else {
        record.push_back(L"n");
        // The empty field keeps a null property at five fields like the others.
        record.push_back(L"");
    }
}

// Reads the five fields whose kind stands at index at. With at = 2 the record needs at least seven
// fields, since the value is at index 6. On false, property may already be partly filled.
bool ReadProperty(const Record& record, std::size_t at, Property& property) {
    std::uint32_t type = 0;
    if (at + 4 >= record.size() || !doubles::ParseNumber(record[at + 2], type))
        return false;
    property.name = record[at + 1];
    property.type = static_cast<CIMTYPE>(type);
    const std::wstring& tag = record[at + 3];
    const std::wstring& value = record[at + 4];
    if (tag == L"s") {
        property.value = value;
        return true;
    }
    if (tag == L"n") {
        property.value = std::monostate{};
        return true;
    }
    if (tag == L"i") {
        // Signed values go through wcstol, so that "-5" comes back as -5.
        property.value = static_cast<std::int32_t>(std::wcstol(value.c_str(), nullptr, 10));
        return true;
    }
    std::uint32_t number = 0;
    if (!doubles::ParseNumber(value, number))
        return false;
    if (tag == L"b")
        property.value = static_cast<std::uint8_t>(number);
    else if (tag == L"o")
        property.value = number != 0;
    else
        return false;
    return true;
}

// Overwrites out without freeing what it held, so it must own nothing on entry. On success the
// caller owns the BSTR of a text value and has to clear the VARIANT.
HRESULT ToVariant(const PropertyValue& value, VARIANT& out) {
    ::VariantInit(&out);
    if (const auto* text = std::get_if<std::wstring>(&value)) {
        out.vt = VT_BSTR;
        out.bstrVal = ::SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
        return out.bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    if (const auto* byte = std::get_if<std::uint8_t>(&value)) {
        out.vt = VT_UI1;
        out.bVal = *byte;
    } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        out.vt = VT_I4;
        out.lVal = *integer;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out.vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the flag cannot simply be assigned.
        out.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        out.vt = VT_NULL;
    }
    return S_OK;
}

// Accepts just the VARIANT types that ToVariant produces, and VT_EMPTY. For any other type it
// returns false and leaves out unchanged.
bool FromVariant(const VARIANT& value, PropertyValue& out) {
    switch (value.vt) {
        case VT_BSTR:
            // The length comes from the BSTR itself, so embedded null characters survive. A null
            // BSTR has length 0 and becomes empty text, not a null value.
            out = std::wstring(value.bstrVal, ::SysStringLen(value.bstrVal));
            return true;
        case VT_UI1:
            out = static_cast<std::uint8_t>(value.bVal);
            return true;
        case VT_I4:
            out = static_cast<std::int32_t>(value.lVal);
            return true;
        case VT_BOOL:
            out = value.boolVal != VARIANT_FALSE;
            return true;
        // Both forms are stored as null, so a property set from VT_EMPTY is read back as VT_NULL.
        case VT_EMPTY:
        case VT_NULL:
            out = std::monostate{};
            return true;
        default:
            return false;
    }
}

}  // namespace

Message CallWmiService(const Message& request) {
    return doubles::CallService(kWmiServicePipe, request, wbem::kFailed);
}

// Nothing is cached: each call is a round trip to the service, which uses up the plan it reports.
// Asking twice within one operation could therefore lose a failure.
HRESULT PlannedFailure(std::wstring_view step) {
    return doubles::ResultOf(CallWmiService({{L"step", std::wstring(step)}}), wbem::kFailed);
}

// The first match wins. The pointer leads into properties and is no longer valid once that vector
// grows or is replaced.
const Property* ObjectData::Find(std::wstring_view name) const {
    for (const Property& property : properties) {
        if (SameName(property.name, name))
            return &property;
    }
    return nullptr;
}

// A class Foo with one method Set starts C, Foo, then its P groups, then M, Set and the Q groups
// of Set. The Q groups carry no method name, so they must directly follow their own M.
Record ToRecord(const ObjectData& object) {
    Record record{object.isClass ? L"C" : L"I", object.className};
    for (const Property& property : object.properties)
        AppendProperty(record, L"P", property);
    for (const Method& method : object.methods) {
        record.push_back(L"M");
        record.push_back(method.name);
        for (const Property& parameter : method.parameters)
            AppendProperty(record, L"Q", parameter);
    }
    return record;
}

// Overwrites object before the groups are read, so after a false return it may hold part of the
// record.
bool FromRecord(const Record& record, ObjectData& object) {
    if (record.size() < 2 || (record[0] != L"C" && record[0] != L"I"))
        return false;
    object = ObjectData{record[1], record[0] == L"C", {}, {}};
    std::size_t at = 2;
    while (at < record.size()) {
        const std::wstring& kind = record[at];
        // A method group is two fields wide. An M at the very end, with no name after it, falls
        // through to the kind check below and is rejected.
        if (kind == L"M" && at + 1 < record.size()) {
            object.methods.push_back({record[at + 1], {}});
            at += 2;
            continue;
        }
        Property property;
        if ((kind != L"P" && kind != L"Q") || !ReadProperty(record, at, property))
            return false;
        // A Q group belongs to the method read last, which is why one that comes before any M
        // makes the record malformed.
        if (kind == L"P") {
            object.properties.push_back(std::move(property));
        } else if (!object.methods.empty()) {
            object.methods.back().parameters.push_back(std::move(property));
        } else {
            return false;
        }
        at += 5;
    }
    return true;
}

HRESULT ValueObject::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    // Both bases derive from IUnknown, so the cast must name one of them. Using IWbemClassObject
    // each time gives COM the same IUnknown pointer for the object's identity. Offering IMarshal
    // is what makes COM marshal by value instead of building a proxy.
    if (iid == IID_IUnknown || iid == IID_IWbemClassObject) {
        *out = static_cast<IWbemClassObject*>(this);
    } else if (iid == IID_IMarshal) {
        *out = static_cast<IMarshal*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ValueObject::AddRef() {
    return static_cast<ULONG>(++references_);
}

ULONG ValueObject::Release() {
    // The local copy is needed because references_ is gone once the object has deleted itself.
    const LONG count = --references_;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// The plan is taken before the name is checked, so even a call with a null name uses it up. Each
// output pointer may be null; with a null value the call just tells whether the property exists,
// with its type and flavor if asked.
HRESULT ValueObject::Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) {
    if (const HRESULT planned = PlannedFailure(L"get"); planned != S_OK)
        return planned;
    if (name == nullptr)
        return wbem::kInvalidParameter;
    const Property* property = data_.Find(name);
    if (property == nullptr)
        return wbem::kNotFound;
    if (type != nullptr)
        *type = property->type;
    if (flavor != nullptr)
        *flavor = name[0] == L'_' ? WBEM_FLAVOR_ORIGIN_SYSTEM : WBEM_FLAVOR_ORIGIN_LOCAL;
    return value != nullptr ? ToVariant(property->value, *value) : S_OK;
}

// Replaces the value of an existing property, or adds a new one if the object is a class. Names
// that start with an underscore count as system properties and cannot be written.
HRESULT ValueObject::Put(LPCWSTR name, LONG, VARIANT* value, CIMTYPE type) {
    if (const HRESULT planned = PlannedFailure(L"put"); planned != S_OK)
        return planned;
    if (name == nullptr || name[0] == L'_')
        return wbem::kInvalidParameter;
    // Starts as null, so a null value pointer stores a null property.
    PropertyValue converted;
    if (value != nullptr && !FromVariant(*value, converted))
        return wbem::kTypeMismatch;
    for (Property& property : data_.properties) {
        if (SameName(property.name, name)) {
            // The stored CIM type stays as it was; the type argument counts only when a property
            // is added below.
            property.value = std::move(converted);
            return WBEM_S_NO_ERROR;
        }
    }
    // An instance has only the properties of its class.
    if (!data_.isClass)
        return wbem::kNotFound;
    data_.properties.push_back({name, std::move(converted), type});
    return WBEM_S_NO_ERROR;
}

// Clears the output before asking for the plan, so a planned failure still leaves a null pointer
// behind.
HRESULT ValueObject::SpawnInstance(LONG, IWbemClassObject** instance) {
    if (instance == nullptr)
        return wbem::kInvalidParameter;
    *instance = nullptr;
    if (const HRESULT planned = PlannedFailure(L"spawn"); planned != S_OK)
        return planned;
    if (!data_.isClass)
        return wbem::kInvalidOperation;
    // The instance gets its own copy of the properties, with the class's values as defaults, and
    // later changes to either do not reach the other. Methods are dropped because they stay with
    // the class.
    ObjectData copy = data_;
    copy.isClass = false;
    copy.methods.clear();
    *instance = new ValueObject(std::move(copy));
    return WBEM_S_NO_ERROR;
}

// Describes input parameters only: outSignature is null even on success. A caller that passes a
// null inSignature just learns whether the method exists.
HRESULT ValueObject::GetMethod(LPCWSTR name, LONG, IWbemClassObject** inSignature,
                               IWbemClassObject** outSignature) {
    if (inSignature != nullptr)
        *inSignature = nullptr;
    if (outSignature != nullptr)
        *outSignature = nullptr;
    if (const HRESULT planned = PlannedFailure(L"getmethod"); planned != S_OK)
        return planned;
    if (name == nullptr)
        return wbem::kInvalidParameter;
    for (const Method& method : data_.methods) {
        if (!SameName(method.name, name))
            continue;
        if (inSignature != nullptr) {
            // Marked as a class because SpawnInstance refuses anything else, and callers spawn the
            // instance that they fill with arguments.
            ObjectData parameters{L"__PARAMETERS", true, {}, {}};
            // Get searches only the property list, so __CLASS has to be in it to be readable.
            parameters.properties.push_back(
                {L"__CLASS", std::wstring(L"__PARAMETERS"), CIM_STRING});
            for (const Property& parameter : method.parameters)
                parameters.properties.push_back(parameter);
            *inSignature = new ValueObject(std::move(parameters));
        }
        return WBEM_S_NO_ERROR;
    }
    return wbem::kNotFound;
}

// Copies the data, so the clone changes independently. Unlike SpawnInstance it keeps methods and
// the class mark, and it asks for no planned failure.
HRESULT ValueObject::Clone(IWbemClassObject** copy) {
    if (copy == nullptr)
        return wbem::kInvalidParameter;
    *copy = new ValueObject(data_);
    return WBEM_S_NO_ERROR;
}

// Refused: nothing of the panel's uses them.
HRESULT ValueObject::GetQualifierSet(IWbemQualifierSet**) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::Delete(LPCWSTR) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::BeginEnumeration(LONG) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::EndEnumeration() {
    return wbem::kNotSupported;
}
HRESULT ValueObject::GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::GetObjectText(LONG, BSTR*) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::SpawnDerivedClass(LONG, IWbemClassObject**) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::CompareTo(LONG, IWbemClassObject*) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::GetPropertyOrigin(LPCWSTR, BSTR*) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::InheritsFrom(LPCWSTR) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::DeleteMethod(LPCWSTR) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::BeginMethodEnumeration(LONG) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::EndMethodEnumeration() {
    return wbem::kNotSupported;
}
HRESULT ValueObject::GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) {
    return wbem::kNotSupported;
}
HRESULT ValueObject::GetMethodOrigin(LPCWSTR, BSTR*) {
    return wbem::kNotSupported;
}

// Built anew on each call, so the object must not change between GetMarshalSizeMax and
// MarshalInterface, or the announced size may no longer fit.
std::wstring ValueObject::MarshalText() const {
    return doubles::Encode({ToRecord(data_)});
}

// COM creates this class in the receiving process and calls UnmarshalInterface on the result. The
// interface and context arguments are ignored, so every marshalling is by value.
HRESULT ValueObject::GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* unmarshalClass) {
    if (unmarshalClass == nullptr)
        return E_POINTER;
    *unmarshalClass = kWmiObjectByValueClsid;
    return S_OK;
}

HRESULT ValueObject::GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* size) {
    if (size == nullptr)
        return E_POINTER;
    *size = static_cast<DWORD>(sizeof(DWORD) + MarshalText().size() * sizeof(wchar_t));
    return S_OK;
}

// The stream holds the count of characters, then the object's record in UTF-16.
HRESULT ValueObject::MarshalInterface(IStream* stream, REFIID, void*, DWORD, void*, DWORD) {
    const std::wstring text = MarshalText();
    const DWORD length = static_cast<DWORD>(text.size());
    HRESULT hr = stream->Write(&length, sizeof(length), nullptr);
    if (SUCCEEDED(hr))
        hr = stream->Write(text.data(), length * sizeof(wchar_t), nullptr);
    return hr;
}

// Fills this object from the layout that MarshalInterface writes, then hands out the requested
// interface with a reference of its own.
HRESULT ValueObject::UnmarshalInterface(IStream* stream, REFIID iid, void** out) {
    DWORD length = 0;
    ULONG read = 0;
    HRESULT hr = stream->Read(&length, sizeof(length), &read);
    // A stream may report success for a short read, so the byte count is checked too. The limit is
    // tested before the string is allocated, which keeps a damaged count from asking for a huge
    // buffer.
    if (FAILED(hr) || read != sizeof(length) ||
        length > doubles::kMessageLimitBytes / sizeof(wchar_t))
        return FAILED(hr) ? hr : E_UNEXPECTED;
    std::wstring text(length, L'\0');
    hr = stream->Read(text.data(), length * sizeof(wchar_t), &read);
    if (FAILED(hr) || read != length * sizeof(wchar_t))
        return FAILED(hr) ? hr : E_UNEXPECTED;
    const Message message = doubles::Decode(text);
    // The stream carries exactly one object, hence exactly one record.
    if (message.size() != 1 || !FromRecord(message[0], data_))
        return E_UNEXPECTED;
    return QueryInterface(iid, out);
}

// Moves past the data of a marshalled object that nobody will unmarshal. There is nothing else to
// release, because the stream holds a copy and no reference.
HRESULT ValueObject::ReleaseMarshalData(IStream* stream) {
    DWORD length = 0;
    ULONG read = 0;
    const HRESULT hr = stream->Read(&length, sizeof(length), &read);
    if (FAILED(hr))
        return hr;
    LARGE_INTEGER skip;
    // The seek starts just after the count, so it covers the characters only: 60 bytes for a text
    // of 30.
    skip.QuadPart = static_cast<LONGLONG>(length) * sizeof(wchar_t);
    return stream->Seek(skip, STREAM_SEEK_CUR, nullptr);
}

// Copies in other processes keep no connection to this object, so there is nothing to cut.
HRESULT ValueObject::DisconnectObject(DWORD) {
    return S_OK;
}

// Hands out the factory without counting, in keeping with its constant AddRef and Release.
HRESULT ValueObjectFactory::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT ValueObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto* object = new ValueObject({});
    const HRESULT hr = object->QueryInterface(iid, out);
    // Gives up the creator's reference, leaving the caller's after a successful query and deleting
    // the object after a failed one.
    object->Release();
    return hr;
}

}  // namespace kelvra::wmidouble
