// (filled in with the sign-in service)
