// Intentionally empty until this library gains its first source file.
