#pragma once

// The columns of a phone-book row. A column that a source does not fill is simply absent
// from the row; Shortcut is a header text only and never filled.
namespace PhonebookColumn {
enum Column {
    Id = 0,
    DisplayName = 1,
    GivenName = 2,
    FamilyName = 3,
    HomePhone = 4,
    HomeFax = 5,
    MobilePhone = 6,
    BusinessPhone = 7,
    BusinessFax = 8,
    Shortcut = 9,
    Count = 10
};
}
